// The browser flows against the real engine through velmora-devbridge: each names the data
// folder it starts from and the engine operations it needs (a flow whose operations the engine
// does not have yet is reported as skipped).
import { request } from 'node:http';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { until } from './waits.mjs';
import { rewrite_answers, stop_rewriting } from './flows_screen_values.mjs';

const text = (page, t) => page.getByText(t, { exact: false }).first();

// A raw request, so that Host and Origin can be set as another page or name would send them.
function raw(base, path, { method = 'GET', headers = {}, body } = {}) {
  const url = new URL(base + path);
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port: url.port, path: url.pathname + url.search, method, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// The menu's event as the page gets it: `menu_arrives` before it is sent, then `menu_arrived`
// waits until the page has handled it and drawn what followed.
export const menu_arrives = (page) => page.evaluate(() => void (window.__menu_seen = new Promise((r) => window.addEventListener('velmora-menu', r, { once: true }))));
export const menu_arrived = (page) => page.evaluate(() => window.__menu_seen.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));

// The app finder: types the name and picks the app.
async function pick_app(page, typed, name) {
  await page.getByLabel('Search for an app').fill(typed);
  await page.getByRole('option', { name }).click();
}

export const engine_flows = [
  {
    name: 'engine-guards',
    scenario: 'fresh',
    needs: ['boot'],
    body: async (page, shot, bridge) => {
      const host = new URL(bridge.base).host;
      const call = JSON.stringify({ method: 'boot', args: {} });
      const json = { 'content-type': 'application/json' };
      const icon = '/engine/picture?u=' + encodeURIComponent('https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/1450001/AppIcon.png/128x128bb.png');
      const cases = [
        ['the page token', '/engine/call', { method: 'POST', headers: { ...json, host, 'x-velmora-token': bridge.token }, body: call }, 200],
        ['no token', '/engine/call', { method: 'POST', headers: { ...json, host }, body: call }, 401],
        ['a wrong token', '/engine/call', { method: 'POST', headers: { ...json, host, 'x-velmora-token': bridge.token.replace(/.$/, (c) => (c === '0' ? '1' : '0')) }, body: call }, 401],
        ['the control token as a page token', '/engine/call', { method: 'POST', headers: { ...json, host, 'x-velmora-token': bridge.control }, body: call }, 401],
        ['the page token on a control path', '/dev/state', { headers: { host, 'x-velmora-control': bridge.token } }, 401],
        ['a name that points at the loopback address', '/engine/call', { method: 'POST', headers: { ...json, host: 'rebound.example:' + new URL(bridge.base).port, 'x-velmora-token': bridge.token }, body: call }, 421],
        ['localhost in place of 127.0.0.1', '/', { headers: { host: 'localhost:' + new URL(bridge.base).port } }, 421],
        ['a page of another origin', '/engine/call', { method: 'POST', headers: { ...json, host, origin: 'http://evil.example', 'x-velmora-token': bridge.token }, body: call }, 403],
        ['the own origin', '/engine/call', { method: 'POST', headers: { ...json, host, origin: bridge.base, 'x-velmora-token': bridge.token }, body: call }, 200],
        ['the UI files without a token', '/', { headers: { host } }, 200],
        ['a picture without the cookie', icon, { headers: { host } }, 401],
        ['a picture with the cookie', icon, { headers: { host, cookie: 'velmora-token=' + bridge.token } }, 200],
        ['a picture from a host that is not a store image host', '/engine/picture?u=' + encodeURIComponent('https://evil.example/a.png'), { headers: { host, cookie: 'velmora-token=' + bridge.token } }, 404],
        ['an unknown command', '/engine/shell/format_disk', { method: 'POST', headers: { ...json, host, 'x-velmora-token': bridge.token }, body: '{}' }, 400],
      ];
      const wrong = [];
      for (const [label, path, init, status] of cases) {
        const got = await raw(bridge.base, path, init);
        if (got.status !== status) wrong.push(`${label}: ${got.status}, not ${status}`);
        if (label === 'a picture with the cookie' && got.body.subarray(1, 4).toString() !== 'PNG') wrong.push('the picture is not the PNG icon');
        if (label === 'an unknown command' && JSON.parse(got.body) !== 'command format_disk not found') wrong.push('the unknown command answered ' + got.body);
      }
      expect(wrong.length === 0, wrong.join('; '));
      // An engine error reaches the page as its payload.
      await page.goto(bridge.base + '/');
      const bad = await page.evaluate(() => window.__velmora.invoke('call', { method: 'no.such' }).catch((e) => e));
      expect(bad && bad.code === 'NOT_FOUND' && bad.message === 'There is no “no.such”.', 'an unknown operation answered ' + JSON.stringify(bad));
    },
  },
  {
    name: 'engine-boot',
    scenario: 'fresh',
    needs: ['boot'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      await text(page, 'Real ranks, straight from the App Store').waitFor();
      const t = await page.evaluate(() => ({
        now: performance.now(),
        asked: performance.getEntriesByName('boot-asked')[0]?.startTime,
        answered: performance.getEntriesByName('boot-answered')[0]?.startTime,
        loaded: performance.getEntriesByType('navigation')[0]?.domContentLoadedEventEnd,
      }));
      // Figures are reported, not asserted: the machines are shared.
      console.log(
        `     boot to the first screen (real engine): ${Math.round(t.now)} ms; page loaded ${Math.round(t.loaded)} ms, ` +
          `boot asked ${Math.round(t.asked)} ms, answered ${Math.round(t.answered)} ms`,
      );
      expect(t.answered >= t.asked, 'the boot call was not made through the bridge');
      await shot('1-welcome');
      await page.getByRole('button', { name: 'Get started' }).click();
      await text(page, 'What brings you here?').waitFor();
      await shot('2-goal');
    },
  },
  {
    name: 'engine-rescue',
    scenario: 'damaged',
    needs: ['boot'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      await text(page, 'Your data file is damaged').waitFor();
      await text(page, 'Choose a backup to continue with. The damaged file is kept next to it.').waitFor();
      const use = page.getByRole('button', { name: 'Use this one' });
      await use.first().waitFor();
      expect((await use.count()) === 1, `${await use.count()} backups are listed, not the one made`);
      await shot('1-backups');
      await use.first().click();
      // The restart opens the engine on the restored backup: a new install, so the first-run guide.
      await text(page, 'Real ranks, straight from the App Store').waitFor();
      const state = await bridge.state();
      expect(state.restarts === 1, `the engine restarted ${state.restarts} times`);
      await shot('2-restored');
    },
  },
  {
    name: 'engine-palette',
    scenario: 'onboarded',
    needs: ['boot', 'library', 'search'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      await shot('1-overview');
      await page.keyboard.press('Control+k');
      const palette = page.getByRole('dialog', { name: 'Search' });
      await palette.waitFor();
      await palette.getByLabel('Search').fill('sleep');
      await text(page, 'Look up “sleep”').waitFor();
      // The palette asks once the typing has settled; on a busy machine that can come after the
      // look-up row is drawn.
      await until('the palette did not ask the engine', async () => (await bridge.state()).calls.includes('search'));
      await shot('2-typed');
      await page.keyboard.press('Escape');
      expect((await palette.count()) === 0, 'Escape did not close the palette');
      // The menu's accelerator and the key press both arrive: one palette.
      await menu_arrives(page);
      await page.keyboard.press('Control+k');
      await bridge.emit({ type: 'menu', id: 'search' });
      await menu_arrived(page);
      expect((await palette.count()) === 1, 'Ctrl+K and the menu event did not leave one palette');
      // An idea started from the palette gets the country of the settings.
      await page.keyboard.press('Escape');
      await page.evaluate(() => window.__velmora.invoke('call', { method: 'settings.set', args: { country: 'de' } }));
      await page.keyboard.press('Control+k');
      await palette.getByLabel('Search').fill('Pocket planner');
      await page.getByRole('option', { name: /Start an idea called “Pocket planner”/ }).click();
      await text(page, 'Idea saved').waitFor();
      const library = await page.evaluate(() => window.__velmora.invoke('call', { method: 'library', args: {} }));
      const idea = library.products.find((p) => p.name === 'Pocket planner');
      expect(idea && JSON.stringify(idea.countries) === '["de"]', 'the idea has the countries ' + JSON.stringify(idea?.countries));

      // More hits than the palette has room for: the list scrolls, by the keys too, and the arrow
      // keys keep the chosen entry in view.
      const hit = (kind, i) => ({ kind, title: `diary ${kind} ${i}`, detail: 'Pocket planner', productId: idea.id, id: i, app: null, country: kind === 'keyword' ? 'us' : null, rank: null });
      await rewrite_answers(page, 'search', (answer) => (Array.isArray(answer) ? [...[1, 2, 3, 4, 5, 6].map((i) => hit('keyword', i)), ...[1, 2, 3, 4, 5, 6].map((i) => hit('review', i)), ...[1, 2, 3].map((i) => hit('note', i))] : answer));
      await page.keyboard.press('Control+k');
      await palette.getByLabel('Search').fill('diary');
      await page.getByRole('option', { name: /diary note 3/ }).waitFor();
      const list = palette.getByRole('listbox', { name: 'Results' });
      expect(await list.evaluate((el) => el.scrollHeight > el.clientHeight), 'the palette has room for every hit: nothing to scroll');
      await shot('3-more-than-fit');
      // The chosen entry is inside the list's box after each key.
      const chosen_in_view = () =>
        list.evaluate((el) => {
          const box = el.getBoundingClientRect();
          const on = el.querySelector('[aria-selected="true"]')?.getBoundingClientRect();
          return on ? { top: on.top >= box.top - 1 && on.bottom <= box.bottom + 1, title: el.querySelector('[aria-selected="true"]').textContent } : null;
        });
      for (const [key, times] of [['ArrowUp', 1], ['ArrowDown', 1], ['ArrowDown', 12], ['ArrowUp', 5]]) {
        for (let i = 0; i < times; i++) await palette.getByLabel('Search').press(key);
        const seen = await until(`after ${key} the chosen entry was not in view`, chosen_in_view, (v) => v?.top, { limit_s: 10 });
        expect(seen, `after ${key} nothing was chosen`);
      }
      await stop_rewriting(page);
      await page.keyboard.press('Escape');
    },
  },
  {
    name: 'engine-ranks',
    scenario: 'tracked',
    needs: ['boot', 'library', 'keywords', 'status'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      const library = await page.evaluate(() => window.__velmora.invoke('call', { method: 'library', args: {} }));
      const product = library.products[0].id;
      // The queued checks run against the fake store; each keyword in each country gets its rank.
      const ranked = (r) => r.rank && typeof r.rank === 'object' && r.rank.state === 'ranked';
      await until(
        'not every one of the 4 keyword rows got a rank',
        async () => (await page.evaluate((id) => window.__velmora.invoke('call', { method: 'keywords', args: { product: id } }), product)).rows.map((r) => r.rank),
        (ranks) => ranks.length === 4 && ranks.every((rank) => ranked({ rank })),
      );
      const calls = (await bridge.state()).calls;
      expect(calls.includes('boot'), 'the page did not boot through the bridge');
      await page.goto(bridge.base + `/#/app/${product}/keywords`);
      await page.getByRole('heading', { name: 'Calmly' }).waitFor();
      await page.waitForTimeout(1500);
      await shot('1-keywords');
      await page.getByRole('button', { name: /Calmly/ }).first().hover().catch(() => {});
    },
  },
  {
    name: 'engine-onboarding',
    scenario: 'fresh',
    needs: ['boot', 'find', 'product.add', 'starters', 'hints', 'keywords.add', 'keywords', 'status'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      await page.getByRole('button', { name: 'Get started' }).click();
      await page.getByRole('button', { name: 'Continue' }).click();
      await pick_app(page, 'calm', /Calmly: Breathe and Sleep/);
      await page.waitForTimeout(300);
      await shot('1-app');
      await page.getByRole('button', { name: 'Continue' }).click();
      await text(page, 'Pick your countries').waitFor();
      await page.getByRole('checkbox', { name: 'Germany' }).check();
      await text(page, '2 countries').waitFor();
      await shot('2-countries');
      await page.getByRole('button', { name: 'Continue' }).click();
      await text(page, 'Choose your keywords').waitFor();
      await page.getByLabel('Keywords').fill('breathing app; sleep timer,');
      await text(page, '2 keywords in 2 countries').waitFor();
      await shot('3-words');
      await page.reload();
      await text(page, 'Choose your keywords').waitFor();
      expect(await page.getByRole('button', { name: 'Remove sleep timer' }).isVisible(), 'the words step did not resume');
      await page.getByRole('button', { name: 'Continue' }).click();
      await text(page, 'How it works').waitFor();
      await page.getByRole('button', { name: 'Start checking' }).click();
      await page.getByRole('heading', { name: 'Calmly' }).waitFor();
      const product = Number(page.url().match(/#\/app\/(\d+)\/keywords/)?.[1]);
      expect(product > 0, 'finishing opened ' + page.url());
      // The checks run against the fake store; every keyword gets its rank.
      await until(
        'not every one of the 4 keyword rows got a rank',
        async () => (await page.evaluate((id) => window.__velmora.invoke('call', { method: 'keywords', args: { product: id } }), product)).rows.map((r) => r.rank),
        (ranks) => ranks.length === 4 && ranks.every((r) => r && r.state === 'ranked'),
      );
      await page.waitForTimeout(1500);
      await shot('4-ranks');
    },
  },
  {
    name: 'engine-existing-app',
    scenario: 'existing',
    needs: ['boot', 'find', 'product.countries', 'product.removeCountry'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      await page.getByRole('button', { name: 'Get started' }).click();
      await page.getByRole('button', { name: 'Continue' }).click();
      await pick_app(page, 'calm', /Calmly: Breathe and Sleep/);
      await page.getByRole('button', { name: 'Continue' }).click();
      await text(page, 'Pick your countries').waitFor();
      expect(!(await bridge.state()).calls.includes('product.add'), 'the app in the library was added again');
      expect(await page.getByRole('checkbox', { name: 'France' }).isChecked(), 'the existing product did not bring its countries');
      await page.getByRole('checkbox', { name: 'France' }).uncheck();
      await shot('1-countries');
      await page.getByRole('button', { name: 'Continue' }).click();
      await text(page, 'Choose your keywords').waitFor();
      const library = await page.evaluate(() => window.__velmora.invoke('call', { method: 'library', args: {} }));
      expect(JSON.stringify(library.products[0].countries) === '["us"]', 'the dropped country stayed: ' + JSON.stringify(library.products[0].countries));
      await shot('2-words');
    },
  },
  {
    // The app finder before anything is typed, and when the store cannot answer (the fake store
    // knows no apps in Brazil): what it says stands outside its list of apps, which holds only apps.
    name: 'engine-app-finder',
    scenario: 'onboarded',
    needs: ['boot', 'find'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      await page.getByRole('button', { name: 'Add an app' }).first().click();
      const dialog = page.getByRole('dialog', { name: 'Add an app' });
      await dialog.getByText('The App Store answers in a second or two.').waitFor();
      expect((await dialog.getByRole('listbox', { name: 'Apps' }).count()) === 0, 'the finder shows a list of apps before anything is typed');
      await shot('1-empty');
      await dialog.getByRole('button', { name: /^Country/ }).click();
      await page.getByPlaceholder('Search countries').fill('Brazil');
      await page.getByRole('option', { name: 'Brazil' }).click();
      await dialog.getByLabel('Search for an app').fill('calm');
      await dialog.getByRole('button', { name: 'Try again' }).waitFor();
      expect((await dialog.getByRole('listbox', { name: 'Apps' }).count()) === 0, 'the store failed, and the finder shows a list of apps');
      await shot('2-failed');
      // Back in a country the store knows, the apps are options of the list and nothing else.
      await dialog.getByRole('button', { name: /^Country/ }).click();
      await page.getByPlaceholder('Search countries').fill('United States');
      await page.getByRole('option', { name: 'United States' }).click();
      const apps = dialog.getByRole('listbox', { name: 'Apps' });
      await apps.getByRole('option', { name: /Calmly: Breathe and Sleep/ }).waitFor();
      expect(await apps.evaluate((el) => [...el.children].every((c) => c.getAttribute('role') === 'option')), 'the list of apps holds more than its apps');
      await shot('3-found');
    },
  },
  {
    name: 'engine-import',
    scenario: 'onboarded',
    needs: ['boot', 'find', 'product.add', 'import.preview', 'import.run'],
    body: async (page, shot, bridge) => {
      // A spreadsheet's UTF-16 export, as the shell's file reading decodes it.
      const folder = mkdtempSync(join(tmpdir(), 'velmora-import-'));
      const file = join(folder, 'keywords.csv');
      writeFileSync(file, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('Keyword,Country,Popularity\r\nbreathing app,us,40\r\nsleep timer,us,35\r\ncalm sounds,gb,20\r\n', 'utf16le')]));
      await bridge.dialogs([file]);
      await page.goto(bridge.base + '/#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      await page.getByRole('button', { name: 'Add an app' }).first().click();
      await pick_app(page, 'calm', /Calm Habit Tracker/);
      await shot('1-add-app');
      await page.getByRole('button', { name: 'Add app' }).click();
      await page.getByRole('dialog', { name: 'Add keywords' }).waitFor();
      await page.getByRole('button', { name: 'From a file' }).click();
      await page.getByRole('button', { name: 'Choose a CSV file' }).click();
      await text(page, 'Match the columns').waitFor();
      await shot('2-import');
      await page.getByRole('button', { name: 'Add 3 keywords' }).click();
      await text(page, '3 keywords added').waitFor();
      await shot('3-done');
    },
  },
  {
    name: 'engine-keywords',
    scenario: 'onboarded',
    needs: ['boot', 'find', 'product.add', 'keywords.add', 'keywords', 'tags', 'tag.add', 'tag.set', 'export.keywords'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      await page.getByRole('button', { name: 'Add an app' }).first().click();
      await pick_app(page, 'calm', /Calm Habit Tracker/);
      await page.getByRole('button', { name: 'Add app' }).click();
      await page.getByRole('dialog', { name: 'Add keywords' }).waitFor();
      await page.keyboard.press('Escape');
      const library = await page.evaluate(() => window.__velmora.invoke('call', { method: 'library', args: {} }));
      const product = library.products[0];
      await page.evaluate(
        (p) => window.__velmora.invoke('call', { method: 'keywords.add', args: { product: p.id, text: 'habit tracker,calm habit tracker,daily goals', countries: [p.countries[0]] } }),
        product,
      );
      // The checks run against the fake store; wait until the keywords it knows have been checked
      // (it has no answer for “daily goals”, whose check keeps failing and is tried again later).
      await until(
        'the 2 keywords the store knows were not both checked',
        async () => (await page.evaluate((id) => window.__velmora.invoke('call', { method: 'keywords', args: { product: id } }), product.id)).rows.map((r) => ({ text: r.text, rank: r.rank, checkedAt: r.checkedAt, checking: r.checking })),
        (rows) => rows.length === 3 && rows.filter((r) => r.text !== 'daily goals').every((r) => r.checkedAt),
      );
      await page.goto(bridge.base + `/#/app/${product.id}/keywords`);
      const table = page.getByRole('grid', { name: `Keywords of ${product.name}` });
      await table.waitFor();
      await page.getByRole('row', { name: /^habit tracker, / }).waitFor();
      await shot('1-table');
      expect((await table.getByRole('row', { name: /, (rank \d+|not ranked)$/ }).count()) === 3, 'the table does not show the three keywords');
      // The keyword holding the app's name is marked as a brand word.
      expect((await page.getByRole('row', { name: /^calm habit tracker, / }).getByText('Brand', { exact: true }).count()) === 1, 'the brand word is not marked');
      // "Add keywords" gives the focus back to what opened it, closed by Escape or by Close, and
      // opened with Ctrl+N from another button.
      const adding = page.getByRole('dialog', { name: 'Add keywords' });
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent || document.activeElement?.tagName);
      for (const [opener, open, close] of [
        ['Add keywords', (b) => b.click(), () => page.keyboard.press('Escape')],
        ['Add keywords', (b) => b.click(), () => adding.getByRole('button', { name: 'Close' }).click()],
        ['Export', async (b) => (await b.focus(), page.keyboard.press('Control+n')), () => page.keyboard.press('Escape')],
      ]) {
        const button = page.getByRole('main').getByRole('button', { name: opener, exact: true }).first();
        await open(button);
        await adding.getByLabel('Keywords').waitFor();
        await close();
        await adding.waitFor({ state: 'detached' });
        expect(await button.evaluate((b) => b === document.activeElement), `closing “Add keywords” left the focus on ${await focused()}, not on “${opener}”`);
      }
      await page.getByRole('button', { name: 'Filter' }).click();
      await page.getByLabel('Word contains').fill('habit');
      await text(page, '2 of 3 keywords').waitFor();
      await page.getByRole('button', { name: 'No name' }).click();
      await text(page, '1 of 3 keywords').waitFor();
      await shot('2-filtered');
      await page.keyboard.press('Escape');
      // Pick the shown row and tag it.
      await page.getByRole('row', { name: /^habit tracker, / }).getByLabel('Choose this row').check();
      const bar = page.getByRole('toolbar', { name: 'What to do with the picked keywords' });
      await bar.getByPlaceholder('New tag').fill('core');
      await bar.getByRole('button', { name: 'Add' }).click();
      await page.getByRole('row', { name: /^habit tracker, / }).getByText('core').waitFor();
      await shot('3-tagged');
      const calls = (await bridge.state()).calls;
      expect(calls.includes('tag.add') && calls.includes('tag.set'), 'tagging did not reach the engine');
      // The side panel, then the whole history and its picture.
      await page.getByRole('row', { name: /^habit tracker, / }).getByText('habit tracker', { exact: true }).click();
      const panel = page.getByRole('complementary', { name: 'Keyword' });
      await panel.getByRole('heading', { name: 'habit tracker' }).waitFor();
      await panel.getByText('Top apps').first().waitFor();
      await shot('4-panel');
      await panel.getByRole('button', { name: 'Whole history' }).click();
      await page.getByRole('heading', { level: 1, name: 'habit tracker' }).waitFor();
      await text(page, 'Notes and changes').waitFor();
      // The way back comes first in the header, before the title.
      const back = await page.getByRole('button', { name: 'Back to the keywords' }).boundingBox();
      const title = await page.getByRole('heading', { level: 1, name: 'habit tracker' }).boundingBox();
      expect(back.x + back.width <= title.x, `the back arrow stands at ${Math.round(back.x)} px, after the title at ${Math.round(title.x)} px`);
      await shot('5-history');
      await page.getByRole('button', { name: 'Share chart' }).click();
      const share = page.getByRole('dialog', { name: 'Share this chart' });
      await share.waitFor();
      await page.waitForTimeout(500);
      await shot('6-share');
      const folder = mkdtempSync(join(tmpdir(), 'velmora-picture-'));
      const file = join(folder, 'rank.png');
      await bridge.dialogs([file]);
      await share.getByRole('button', { name: 'Save as PNG' }).click();
      await share.getByText('Picture saved').waitFor();
      const png = readFileSync(file);
      expect(png.subarray(1, 4).toString() === 'PNG' && png.length > 10000, `the saved picture is not a PNG (${png.length} bytes)`);
    },
  },
];
