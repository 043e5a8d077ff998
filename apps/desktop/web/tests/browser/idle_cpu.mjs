// Benchmark (not part of the test run): the processor time an idle window costs on each screen.
// Debian's chromium (software rendering, as on a machine without a GPU) shows each screen against
// velmora-devbridge, waits until it has settled, then counts the renderer and GPU processes' CPU
// time over a few seconds. Each figure is printed beside its floor; it is measured, not asserted.
//   node tests/browser/idle_cpu.mjs        (after npm run build and the C++ build)
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start_devbridge } from './devbridge.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const dist = join(web, 'dist');
const binary = process.env.VELMORA_DEVBRIDGE || resolve(web, '../../../build/debug/apps/desktop/velmora-devbridge');
const SETTLE_MS = Number(process.env.VELMORA_IDLE_SETTLE_MS || 10000);
const MEASURE_MS = Number(process.env.VELMORA_IDLE_MEASURE_MS || 5000);
// The goal: an idle window costs at most this share of one core.
const FLOOR = 0.02;

const chromium_path = process.env.CHROMIUM || execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
if (!existsSync(binary) || !existsSync(join(dist, 'index.html'))) {
  console.error('idle CPU: needs dist/ (npm run build) and velmora-devbridge (the C++ build)');
  process.exit(1);
}

// The screens, each with the data it starts from. `{p}` is the first product's id.
const SCREENS = [
  ['welcome', 'fresh', '/'],
  ['overview', 'tracked', '/#/overview'],
  ['research', 'tracked', '/#/research'],
  ['charts', 'tracked', '/#/charts'],
  ['alerts', 'tracked', '/#/alerts'],
  ['ideas', 'tracked', '/#/ideas'],
  ['settings, checking', 'tracked', '/#/settings/checking'],
  ['app, keywords', 'tracked', '/#/app/{p}/keywords'],
  ['app, summary', 'tracked', '/#/app/{p}/summary'],
  ['app, reviews', 'tracked', '/#/app/{p}/reviews'],
  ['keyword page', 'tracked', '/#/app/{p}/keyword/1'],
];

const browser = await chromium.launch({
  executablePath: chromium_path,
  headless: true,
  args: ['--disable-gpu', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
const cdp = await browser.newBrowserCDPSession();
const busy = async () => {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type === 'renderer' || p.type === 'GPU').reduce((sum, p) => sum + p.cpuTime, 0);
};

const only = process.env.VELMORA_SCREENS ? new RegExp(process.env.VELMORA_SCREENS) : null;
for (const [name, scenario, path] of SCREENS) {
  if (only && !only.test(name)) continue;
  const bridge = await start_devbridge({ binary, dist, scenario });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, extraHTTPHeaders: { 'accept-encoding': 'identity' } });
  await context.addInitScript(readFileSync(join(here, 'shim.js'), 'utf8').replace('__BRIDGE_BASE__', bridge.base).replace('__BRIDGE_TOKEN__', bridge.token));
  await context.addCookies([{ name: 'velmora-token', value: bridge.token, url: bridge.base, sameSite: 'Strict' }]);
  const page = await context.newPage();
  await page.goto(bridge.base + '/');
  const library = await page.evaluate(() => window.__velmora.invoke('call', { method: 'library', args: {} }).catch(() => ({ products: [] })));
  await page.goto(bridge.base + path.replace('{p}', String(library.products[0]?.id ?? 1)));
  await page.waitForTimeout(SETTLE_MS);
  const before = await busy();
  await page.waitForTimeout(MEASURE_MS);
  const share = (await busy()) - before;
  const core = share / (MEASURE_MS / 1000);
  const running = await page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').length);
  console.log(
    `${name.padEnd(20)} ${(core * 100).toFixed(1).padStart(5)} % of a core (floor ${(FLOOR * 100).toFixed(0)} %)` +
      `${core > FLOOR ? '  ABOVE' : ''}; ${running} animations running`,
  );
  await context.close();
  await bridge.close();
}
await browser.close();
