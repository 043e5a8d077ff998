// Browser flows: Debian's chromium driven by playwright-core against a bridge that serves the built
// UI: the scripted stand-in (quick, and able to stage what the real engine does not show on
// demand), then the test-only velmora-devbridge with the real engine and the fake store.
// Screenshots are saved under build/web-screens of the repository as test artifacts.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start_bridge } from './stand_in_bridge.mjs';
import { start_devbridge } from './devbridge.mjs';
import { screen_flows } from './screen_flows.mjs';
import { engine_flows, menu_arrives, menu_arrived } from './engine_flows.mjs';
import { policy_flows } from './flows_policy.mjs';
import { settings_flows } from './flows_settings.mjs';
import { measure_flows } from './flows_measure.mjs';
import { app_tab_flows } from './flows_app_tabs.mjs';
import { text_and_rival_flows, text_and_rival_stand_in_flows } from './flows_texts_and_rivals.mjs';
import { scroll_steps, stats } from './table_measure.mjs';
import { keyword_value_flows } from './flows_keyword_values.mjs';
import { screen_value_flows } from './flows_screen_values.mjs';
import { axe_violations } from './axe.mjs';
import { STEP_MS, until } from './waits.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const dist = join(web, 'dist');
const shots = resolve(web, '../../../build/web-screens');

function find_chromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

const executablePath = find_chromium();
if (!executablePath) {
  console.log('browser flows skipped: chromium is not installed (scripts/install-deps installs it)');
  process.exit(0);
}
if (!existsSync(join(dist, 'index.html'))) {
  console.error('dist/ is missing: run npm run build first');
  process.exit(1);
}
mkdirSync(shots, { recursive: true });

const distBench = join(web, 'dist-bench');
const bridge = await start_bridge({ dist, extra: existsSync(distBench) ? { '/bench/': distBench } : {} });
// --no-sandbox only because the test machines run as root.
const browser = await chromium.launch({ executablePath, headless: true, args: process.getuid?.() === 0 ? ['--no-sandbox'] : [] });

const results = [];
// Each flow gets this long in all (VELMORA_FLOW_LIMIT_S changes it): a flow that hangs fails with
// where its page stood, and the run goes on with the next.
const FLOW_LIMIT_S = Number(process.env.VELMORA_FLOW_LIMIT_S || 300);
// An error that no step of the flow waited for (a route handler's, say) fails the flow running at
// once, with its message; outside a flow it fails the run, which would otherwise end without its
// summary.
let current_flow = null;
const stray = (e) => {
  if (current_flow) current_flow.stray(e);
  else {
    console.log(`FAIL outside any flow: ${e?.stack ?? e}`);
    process.exitCode = 1;
  }
};
process.on('unhandledRejection', stray);
process.on('uncaughtException', stray);
const axe_time = { shots: 0, checks: 0, ms: 0 };
// The main window's size at first, and the smallest it can be made.
const DEFAULT_SIZE = { width: 1440, height: 900 };
const SMALLEST_SIZE = { width: 1180, height: 720 };
// Two frames drawn after a change of the window's size: the layout, and what it measured, are in.
const drawn = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
// Runs one flow in a fresh browser context against `target` ({base, token}). A flow fails on
// any refusal of the page's content policy, unless it provokes them (`provokes_violations`), and
// on any serious or critical finding of axe-core on the screens it takes pictures of.
async function run_flow(name, target, body, { provokes_violations = false } = {}) {
  // Loopback needs no compression.
  const context = await browser.newContext({ viewport: DEFAULT_SIZE, extraHTTPHeaders: { 'accept-encoding': 'identity' } });
  context.setDefaultTimeout(STEP_MS);
  await context.addInitScript(
    readFileSync(join(here, 'shim.js'), 'utf8').replace('__BRIDGE_BASE__', target.base).replace('__BRIDGE_TOKEN__', target.token),
  );
  // An <img> sends no header: picture requests carry the token as a cookie.
  await context.addCookies([{ name: 'velmora-token', value: target.token, url: target.base, sameSite: 'Strict' }]);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // What the page reported as errors, shown with a failure (an error screen says no more).
  const console_errors = [];
  page.on('console', (m) => m.type() === 'error' && console_errors.push(m.location()?.url ? `${m.text()} (${m.location().url})` : m.text()));
  // The UI's own files all exist (the engine's answers and pictures may be refused on purpose).
  // The browser's own asks (the page's icon) reach only the console.
  const missing = [];
  page.on('console', (m) => {
    const at = m.location()?.url ? new URL(m.location().url) : null;
    if (m.type() === 'error' && m.text().startsWith('Failed to load resource') && at?.origin === new URL(target.base).origin && !at.pathname.startsWith('/engine/')) missing.push(`${at.pathname}: ${m.text()}`);
  });
  const violations = [];
  page.on('console', (m) => m.text().startsWith('policy violation:') && violations.push(m.text()));
  const inaccessible = [];
  const picture = async (label) => {
    await page.screenshot({ path: join(shots, `${name}-${label}.png`) });
    const t0 = performance.now();
    const found = await axe_violations(page);
    for (const line of found ?? []) inaccessible.push(`${label}: ${line}`);
    axe_time.checks += found ? 1 : 0;
    axe_time.shots += 1;
    axe_time.ms += performance.now() - t0;
  };
  // Each screen is seen at the window's default size and, as the flow goes on at that size, at
  // its smallest too ("{label}-smallest"), then at the default size again.
  const shot = async (label) => {
    await picture(label);
    const size = page.viewportSize();
    if (size?.width !== DEFAULT_SIZE.width || size?.height !== DEFAULT_SIZE.height) return;
    await page.setViewportSize(SMALLEST_SIZE);
    await drawn(page);
    await picture(`${label}-smallest`);
    await page.setViewportSize(DEFAULT_SIZE);
    await drawn(page);
  };
  const started = performance.now();
  let limit_timer;
  const limit = new Promise((_, reject) => {
    limit_timer = setTimeout(() => reject(new Error(`did not end in ${FLOW_LIMIT_S} s (the page stood at ${page.url()})`)), FLOW_LIMIT_S * 1000);
    // Its message and where in the flows it arose.
    const where = (e) => [e?.message ?? String(e), ...String(e?.stack ?? '').split('\n').filter((l) => l.includes('/tests/browser/'))].join('\n       ');
    current_flow = { stray: (e) => reject(new Error('an error no step waited for: ' + where(e))) };
  });
  const took = () => `(${((performance.now() - started) / 1000).toFixed(1)} s)`;
  try {
    await Promise.race([body(page, shot), limit]);
    if (missing.length) throw new Error('the page asked for files that are not there: ' + missing.join(', '));
    if (errors.length) throw new Error('page errors: ' + errors.join('; '));
    if (inaccessible.length) throw new Error('axe-core found:\n     ' + inaccessible.join('\n     '));
    if (violations.length && !provokes_violations) throw new Error('the content policy refused: ' + violations.join('; '));
    results.push([name, true]);
    console.log(`ok   ${name} ${took()}`);
  } catch (e) {
    await page.screenshot({ path: join(shots, `${name}-failure.png`), timeout: 10000 }).catch(() => {});
    results.push([name, false]);
    console.log(`FAIL ${name} ${took()}: ${e.message}`);
    for (const line of console_errors.slice(-5)) console.log(`     page: ${line}`);
  } finally {
    clearTimeout(limit_timer);
    // A route handler still running would fail once its page is gone: those are let go. Closing
    // the context ends whatever the flow still waits for, should it have hung.
    await page.unrouteAll({ behavior: 'ignoreErrors' }).catch(() => {});
    await context.close();
    current_flow = null;
  }
}

// VELMORA_FLOWS=regex runs only the flows whose names match (for quick loops).
const only = process.env.VELMORA_FLOWS ? new RegExp(process.env.VELMORA_FLOWS) : null;

async function flow(name, scenario, body) {
  if (only && !only.test(name)) return;
  bridge.reset(scenario);
  await run_flow(name, bridge, body);
}

const text = (page, t) => page.getByText(t, { exact: false }).first();

// The accessibility check itself: it reads colours once the page is at rest, and still finds a
// colour that cannot be read. A dialog fades in as a check starts, and one opens while axe runs
// (as the first check's question can pop up over any screen).
await flow('axe-at-rest', 'fresh', async (page) => {
  const dialog = (cls) => `<div class="${cls}" role="dialog" aria-label="Question" style="position:fixed;inset:0;background:#fff;animation:fade 2s linear"><p style="color:#696c74">Readable once it is in.</p></div>`;
  const at = async (html, opens_during_axe) => {
    await page.setContent(`<!doctype html><html lang="en"><head><title>axe</title><style>@keyframes fade { from { opacity: 0.45; } }</style></head><body><main><h1>Check</h1><p>Text</p></main>${html}</body></html>`);
    if (opens_during_axe)
      await page.evaluate((d) => {
        // axe-core's script sets window.axe; its run is wrapped once it has one.
        let axe;
        let wrapped = false;
        Object.defineProperty(window, 'axe', {
          configurable: true,
          set: (v) => (axe = v),
          get: () => {
            if (!wrapped && typeof axe?.run === 'function') {
              wrapped = true;
              const run = axe.run.bind(axe);
              let first = true;
              axe.run = (...args) => {
                if (first) document.body.insertAdjacentHTML('beforeend', d);
                first = false;
                return run(...args);
              };
            }
            return axe;
          },
        });
      }, dialog('late'));
    return (await axe_violations(page)) ?? [];
  };
  const cases = [
    ['a dialog fading in', dialog('fading'), false, []],
    ['a dialog that opens while axe runs', '', true, []],
    ['grey text on white', '<p class="pale" style="color:#a4a7af">Too pale</p>', false, ['color-contrast']],
  ];
  for (const [what, html, late, want] of cases) {
    const got = (await at(html, late)).map((l) => l.split(' ')[0]);
    if (JSON.stringify(got) !== JSON.stringify(want)) throw new Error(`${what}: axe-core found ${JSON.stringify(got)}, not ${JSON.stringify(want)}`);
  }
});

await flow('onboarding', 'fresh', async (page, shot) => {
  await page.goto(bridge.base + '/');
  await text(page, 'Real ranks, straight from the App Store').waitFor();
  const booted = await page.evaluate(() => performance.now());
  console.log(`     boot to the first screen: ${Math.round(booted)} ms`);
  await page.waitForTimeout(200);
  await shot('1-welcome');
  await page.getByRole('button', { name: 'Get started' }).click();
  await text(page, 'What brings you here?').waitFor();
  await shot('2-goal');
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Search for an app').fill('calm');
  await page.getByRole('option', { name: /Calmly: Breathe and Sleep/ }).click();
  await shot('3-app');
  await page.getByRole('button', { name: 'Continue' }).click();
  await text(page, 'Pick your countries').waitFor();
  await page.getByRole('checkbox', { name: 'Germany' }).check();
  await text(page, '2 countries. Ten keywords will take about 2 min to check.').waitFor();
  await shot('4-countries');
  await page.getByRole('button', { name: 'Continue' }).click();
  await text(page, 'Choose your keywords').waitFor();
  await page.getByLabel('Keywords').fill('breathing app; sleep timer,');
  await text(page, '2 keywords in 2 countries').waitFor();
  await shot('5-words');
  await page.reload();
  await text(page, 'Choose your keywords').waitFor();
  if (!(await page.getByRole('button', { name: 'Remove sleep timer' }).isVisible())) throw new Error('the words step did not resume');
  await page.getByRole('button', { name: 'Continue' }).click();
  await text(page, 'How it works').waitFor();
  await shot('6-how');
  await page.getByRole('button', { name: 'Start checking' }).click();
  await page.getByRole('heading', { name: 'Calmly' }).waitFor();
  if (!page.url().includes('#/app/1/keywords')) throw new Error('finishing opened ' + page.url());
  await text(page, 'Everything is up to date').waitFor();
  await page.waitForTimeout(300);
  await shot('7-app');
});

// The first steps are the first screen of a new user: they load without the router, which only
// the app's frame needs.
await flow('first-steps-without-the-router', 'fresh', async (page) => {
  const scripts = [];
  page.on('response', (r) => r.url().endsWith('.js') && scripts.push(r));
  await page.goto(bridge.base + '/');
  await text(page, 'Real ranks, straight from the App Store').waitFor();
  const with_router = [];
  for (const r of scripts) {
    // Only the router's own code reads `notFoundMode`.
    if ((await r.text()).includes('notFoundMode')) with_router.push(r.url().split('/').pop());
  }
  if (!scripts.length) throw new Error('no script was seen loading');
  if (with_router.length) throw new Error('the first steps loaded the router with ' + with_router.join(', '));
});

await flow('onboarding-existing-app', 'existing', async (page, shot) => {
  await page.goto(bridge.base + '/');
  await page.getByRole('button', { name: 'Get started' }).click();
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByLabel('Search for an app').fill('calm');
  await page.getByRole('option', { name: /Calmly: Breathe and Sleep/ }).click();
  await page.getByRole('button', { name: 'Continue' }).click();
  await text(page, 'Pick your countries').waitFor();
  if (bridge.calls().includes('product.add')) throw new Error('the app in the library was added again');
  // The product's countries come with the library's answer, which can come after the step is drawn.
  await until('the existing product did not bring its countries', () => page.getByRole('checkbox', { name: 'France' }).isChecked());
  await page.getByRole('checkbox', { name: 'France' }).uncheck();
  await shot('1-countries');
  await page.getByRole('button', { name: 'Continue' }).click();
  await text(page, 'Choose your keywords').waitFor();
  await until('the dropped country stayed on the product', () => bridge.calls().includes('product.removeCountry'));
  await page.getByRole('button', { name: 'Skip for now' }).click();
  await page.getByRole('button', { name: 'Open Velmora' }).click();
  await page.getByRole('heading', { level: 1, name: 'Calmly' }).waitFor();
  if (!page.url().includes('#/app/7/keywords')) throw new Error('finishing opened ' + page.url());
  if (bridge.calls().includes('keywords.add')) throw new Error('finishing without words added keywords');
  await shot('2-app');
});

await flow('palette', 'onboarded', async (page, shot) => {
  await page.goto(bridge.base + '/#/overview');
  await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
  await shot('1-overview');
  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Search' }).waitFor();
  await shot('2-empty');
  await page.getByRole('dialog', { name: 'Search' }).getByLabel('Search').fill('sleep');
  await text(page, 'Look up “sleep”').waitFor();
  await shot('3-typed');
  await page.keyboard.press('Escape');
  if ((await page.getByRole('dialog', { name: 'Search' }).count()) !== 0) throw new Error('Escape did not close the palette');
  // The menu's accelerator and the key press both arrive: the palette opens once and stays open.
  await menu_arrives(page);
  await page.keyboard.press('Control+k');
  bridge.emit({ type: 'menu', id: 'search' });
  await menu_arrived(page);
  if ((await page.getByRole('dialog', { name: 'Search' }).count()) !== 1) throw new Error('Ctrl+K and the menu event did not leave one palette');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+2');
  await page.getByRole('heading', { level: 1, name: 'Research' }).waitFor();
  await page.keyboard.press('Control+=');
  await page.keyboard.press('Control+=');
  if ((await page.evaluate(() => localStorage.getItem('velmora-zoom'))) !== '1.25') throw new Error('zoom did not go two steps');
  await page.keyboard.press('Control+0');
  if ((await page.evaluate(() => localStorage.getItem('velmora-zoom'))) !== '1') throw new Error('Ctrl+0 did not return to 1');
  await page.getByRole('button', { name: 'Hide the sidebar' }).click();
  await page.getByRole('button', { name: 'Show the sidebar' }).waitFor();
  await shot('4-narrow');
  await page.reload();
  await page.getByRole('button', { name: 'Show the sidebar' }).waitFor();
});

await flow('import', 'onboarded', async (page, shot) => {
  await page.goto(bridge.base + '/#/overview');
  await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
  await page.getByRole('button', { name: 'Add an app' }).first().click();
  await page.getByLabel('Search for an app').fill('calm');
  await page.getByRole('option', { name: /Calm Habit Tracker/ }).click();
  await shot('1-add-app');
  await page.getByRole('button', { name: 'Add app' }).click();
  await page.getByRole('dialog', { name: 'Add keywords' }).waitFor();
  await shot('2-add-keywords');
  await page.getByRole('button', { name: 'From a file' }).click();
  await page.getByRole('button', { name: 'Choose a CSV file' }).click();
  await text(page, 'Match the columns').waitFor();
  await shot('3-import');
  await page.getByRole('button', { name: 'Add 3 keywords' }).click();
  await text(page, '3 keywords added').waitFor();
  await shot('4-done');
});

for (const f of text_and_rival_stand_in_flows) await flow(f.name, f.scenario, (page, shot) => f.body(page, shot, bridge));

await flow('rescue', 'damaged', async (page, shot) => {
  await page.goto(bridge.base + '/');
  await text(page, 'Your data file is damaged').waitFor();
  await page.getByRole('button', { name: 'Use this one' }).first().waitFor();
  await shot('1-backups');
  await page.getByRole('button', { name: 'Use this one' }).first().click();
  await page.waitForFunction(() => true);
});

if (existsSync(distBench) && !(only && !only.test('table')))
  await flow('table', 'fresh', async (page, shot) => {
    await page.goto(bridge.base + '/bench/');
    await text(page, 'waiting').waitFor();
    await page.evaluate(() => window.__answer(5000));
    await page.waitForFunction(() => performance.getEntriesByName('first-render').length > 0);
    const first = await page.evaluate(() => performance.getEntriesByName('first-render')[0].duration);
    const rows = await page.locator('.a-table__row').count();
    const frames = stats(await scroll_steps(page));
    // Figures are reported, not asserted: the machines are shared, and speed goals are measured, not timed tests.
    console.log(
      `     5,000 rows: first render ${first.toFixed(1)} ms after the answer (goal 150), ${rows} rows in the page; ` +
        `scroll steps median ${frames.median.toFixed(2)} ms, p95 ${frames.p95.toFixed(2)} ms, max ${frames.max.toFixed(2)} ms (goal 16)`,
    );
    await shot('1-scrolled');
    if (rows > 900 / 45 + 2 * 12 + 2) throw new Error(`${rows} rows exist`);
    const last = await page.locator('.a-table__row').last().getAttribute('aria-rowindex');
    if (Number(last) < 600) throw new Error('the table did not follow the scroll');
  });

await bridge.close();

// The same UI against the real engine through velmora-devbridge (built with the C++ tests).
const devbridge = process.env.VELMORA_DEVBRIDGE || resolve(web, '../../../build/debug/apps/desktop/velmora-devbridge');
if (!existsSync(devbridge)) {
  console.log(`engine flows skipped: ${devbridge} is not built (make test builds it)`);
} else {
  const mounts = existsSync(distBench) ? { '/bench/': distBench } : {};
  for (const f of [...engine_flows, ...policy_flows, ...screen_flows, ...settings_flows, ...measure_flows, ...app_tab_flows, ...text_and_rival_flows, ...keyword_value_flows, ...screen_value_flows]) {
    if (only && !only.test(f.name)) continue;
    let bridge;
    try {
      // A flow that edits the data folder with the sqlite3 shell names it (`data`).
      const data = f.data ? mkdtempSync(join(tmpdir(), 'velmora-flow-')) : undefined;
      bridge = await start_devbridge({ binary: devbridge, dist, scenario: f.scenario, mounts, data });
      bridge.data = data;
    } catch (e) {
      results.push([f.name, false]);
      console.log(`FAIL ${f.name}: ${e.message}`);
      continue;
    }
    const have = new Set((await bridge.state()).operations);
    const missing = (f.needs ?? []).filter((op) => !have.has(op));
    if (missing.length) {
      console.log(`skip ${f.name}: the engine has no ${missing.join(', ')} yet`);
    } else {
      await run_flow(f.name, bridge, (page, shot) => f.body(page, shot, bridge), f);
    }
    try {
      await bridge.close();
    } catch (e) {
      const ran = results.findLast((r) => r[0] === f.name);
      if (ran) ran[1] = false;
      else results.push([f.name, false]);
      console.log(`FAIL ${f.name}: ${e.message}`);
    }
    if (bridge.data) rmSync(bridge.data, { recursive: true, force: true });
  }
}

await browser.close();
console.log(`axe-core checked ${axe_time.checks} screens of ${axe_time.shots} pictures in ${(axe_time.ms / 1000).toFixed(1)} s`);
const passed = results.filter((r) => r[1]).length;
console.log(`${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length && !process.exitCode ? 0 : 1);
