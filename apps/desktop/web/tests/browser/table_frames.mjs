// Benchmark (not part of the test run): the frame times of the Keywords tab with 5,000 keywords
// that wait for their first check, against velmora-devbridge (the real engine, the fake store).
// Debian's chromium without a GPU shows the tab and times its frames in the first seconds, once
// it has come to rest, while it scrolls, and while the engine checks (its events refresh the
// table); then the kit's table alone (the measure page) draws the same rows without the tab's
// placeholders, as the floor. Both ways a machine without a GPU draws are measured: software
// rendering, and compositing on software OpenGL (as WebKitGTK does on such a machine). Each
// figure is printed beside its floor; it is measured, not asserted.
//   node tests/browser/table_frames.mjs    (after npm run build, the measure page's build and the C++ build)
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start_devbridge } from './devbridge.mjs';
import { idle_frames, scroll_frames, stats } from './table_measure.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const dist = join(web, 'dist');
const dist_bench = join(web, 'dist-bench');
const binary = process.env.VELMORA_DEVBRIDGE || resolve(web, '../../../build/debug/apps/desktop/velmora-devbridge');
const ROWS = 5000;
// The goal for the median frame: one frame of a 60 Hz screen.
const GOAL = 1000 / 60;
// How long the tab is watched standing still at first, and when it is watched again at rest.
const FIRST_MS = 3000;
const REST_AT_MS = 9000;
const STILL_MS = 3000;
const MODES = [
  ['software rendering', ['--disable-gpu']],
  ['software OpenGL', []],
];

const chromium_path = process.env.CHROMIUM || execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
if (!existsSync(binary) || !existsSync(join(dist, 'index.html')) || !existsSync(join(dist_bench, 'index.html'))) {
  console.error('table frames: needs dist/ (npm run build), dist-bench/ (vite build --config tests/browser/bench.config.ts) and velmora-devbridge (the C++ build)');
  process.exit(1);
}

const call = (page, method, args = {}) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);
const running = (page) => page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').length);
const page_now = (page) => page.evaluate(() => performance.now());

// The frames of one stretch: the time between them, the processor time of the renderer and GPU
// processes each cost (`busy` reads it), and how many animations still run at its end.
async function stretch(page, busy, frames) {
  const before = await busy();
  const gaps = await frames();
  const cpu = (await busy()) - before;
  return { ...stats(gaps), cpu: cpu / gaps.length, running: await running(page) };
}

// Watches the table standing still from when its rows appear (`started`, the page's clock), then
// scrolling it.
async function watch(page, busy, started) {
  const first = await stretch(page, busy, async () => idle_frames(page, Math.max(500, FIRST_MS - ((await page_now(page)) - started))));
  await page.waitForTimeout(Math.max(0, REST_AT_MS - ((await page_now(page)) - started)));
  const rest = await stretch(page, busy, () => idle_frames(page, STILL_MS));
  const scroll = await stretch(page, busy, () => scroll_frames(page));
  const drawn = await page.locator('.a-table__row').count();
  return { first, rest, scroll, drawn };
}

async function measure(mode, flags) {
  const browser = await chromium.launch({ executablePath: chromium_path, headless: true, args: [...flags, ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])] });
  const cdp = await browser.newBrowserCDPSession();
  const busy = async () => {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    return 1000 * processInfo.filter((p) => p.type === 'renderer' || p.type === 'GPU').reduce((sum, p) => sum + p.cpuTime, 0);
  };
  const bridge = await start_devbridge({ binary, dist, scenario: 'existing', mounts: { '/bench/': dist_bench } });
  try {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, extraHTTPHeaders: { 'accept-encoding': 'identity' } });
    await context.addInitScript(readFileSync(join(here, 'shim.js'), 'utf8').replace('__BRIDGE_BASE__', bridge.base).replace('__BRIDGE_TOKEN__', bridge.token));
    await context.addCookies([{ name: 'velmora-token', value: bridge.token, url: bridge.base, sameSite: 'Strict' }]);
    const page = await context.newPage();
    await page.goto(bridge.base + '/');
    await call(page, 'settings.set', { onboarded: true });
    // Checking waits until the still and scrolling stretches are done, so every row waits for
    // its first check meanwhile.
    await call(page, 'pause', { on: true });
    const product = (await call(page, 'library')).products[0];
    const words = Array.from({ length: ROWS }, (_, i) => `bench word ${String(i).padStart(4, '0')}`);
    await call(page, 'keywords.add', { product: product.id, text: words.join(', '), countries: ['us'] });

    // The tab, opened afresh on its own address.
    await page.goto(bridge.base + `/#/app/${product.id}/keywords`);
    await page.reload();
    const grid = page.getByRole('grid', { name: /^Keywords of / });
    await grid.locator('.a-table__row').first().waitFor({ timeout: 60000 });
    const tab = await watch(page, busy, await page_now(page));
    const count = Number(await grid.getAttribute('aria-rowcount'));
    if (count < ROWS) throw new Error(`the table holds ${count} rows`);

    // What the tab's waiting rows say in each column, the keyword aside, and the columns' tracks.
    const look = await page.evaluate(() => {
      const head = document.querySelector('.a-table__head');
      const row = document.querySelector('.a-table__row');
      return {
        headers: [...head.children].slice(1).map((h) => h.textContent),
        widths: getComputedStyle(head).gridTemplateColumns.split(' ').slice(1),
        cells: [...row.children].slice(1).map((c) => c.textContent),
      };
    });
    const answer = await call(page, 'keywords', { product: product.id, country: 'us', platform: 'iphone' });

    // The engine checks: each search it finishes refreshes the table, while most rows still wait.
    await page.evaluate(() => document.querySelector('.a-table__scroll').scrollTo(0, 0));
    await call(page, 'pause', { on: false });
    await page.waitForTimeout(1000);
    const checking = await stretch(page, busy, () => idle_frames(page, STILL_MS));
    await call(page, 'pause', { on: true });

    await page.goto(bridge.base + '/bench/');
    await page.getByText('waiting').waitFor();
    await page.evaluate((c) => window.__answer_cells(c), { headers: look.headers, widths: look.widths, rows: answer.rows.map((r) => [r.text, ...look.cells.slice(1)]) });
    await page.locator('.a-table__row').first().waitFor();
    const floor = await watch(page, busy, await page_now(page));
    await context.close();

    const ms = (v) => v.toFixed(1).padStart(5);
    const line = (what, a, b) =>
      console.log(
        `  ${what.padEnd(24)} median ${ms(a.median)} ms (floor ${ms(b.median)}, goal ${GOAL.toFixed(1)})${a.median > GOAL + 0.5 ? '  ABOVE' : ''}, ` +
          `p95 ${ms(a.p95)} ms (floor ${ms(b.p95)}); processor ${ms(a.cpu)} ms a frame (floor ${ms(b.cpu)}); ` +
          `${a.running} animations running (floor ${b.running})`,
      );
    console.log(
      `${mode}: keywords tab, ${count.toLocaleString('en-US')} keywords waiting for their first check, ${tab.drawn} rows drawn ` +
        `(the kit's table alone: ${floor.drawn}); the time between frames:`,
    );
    line(`first ${FIRST_MS / 1000} s, still`, tab.first, floor.first);
    line(`after ${REST_AT_MS / 1000} s, still`, tab.rest, floor.rest);
    line('scrolling 3 rows a frame', tab.scroll, floor.scroll);
    line('still, while checking', checking, floor.rest);
  } finally {
    await bridge.close();
    await browser.close();
  }
}

const only = process.env.VELMORA_MODES ? new RegExp(process.env.VELMORA_MODES) : null;
for (const [mode, flags] of MODES) if (!only || only.test(mode)) await measure(mode, flags);
