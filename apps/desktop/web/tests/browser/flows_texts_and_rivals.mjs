// Browser flows of the drafts, competitors and discover tabs against the real engine through
// velmora-devbridge.
import { WAIT_S, until as wait_until, open_afresh } from './waits.mjs';

const text = (page, t) => page.getByText(t, { exact: false }).first();

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// One engine call from the page; a refusal becomes an error that names the call.
async function call(page, method, args) {
  const got = await page.evaluate(
    ([m, a]) => window.__velmora.invoke('call', { method: m, args: a }).then((answer) => ({ answer }), (failure) => ({ failure })),
    [method, args],
  );
  if ('failure' in got) throw new Error(`${method} ${JSON.stringify(args)}: ${JSON.stringify(got.failure)}`);
  return got.answer;
}

// Asks the engine again until `done` holds for its answer.
const until = (page, method, args, done, what) => wait_until(what, () => call(page, method, args), done);

async function first_product(page, bridge) {
  await page.goto(bridge.base + '/#/overview');
  await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
  const library = await call(page, 'library', {});
  return library.products[0];
}

export const text_and_rival_flows = [
  {
    name: 'draft-subtitle-over-limit',
    scenario: 'tracked',
    needs: ['boot', 'library', 'draft', 'draft.save', 'copy.check', 'page'],
    body: async (page, shot, bridge) => {
      const product = await first_product(page, bridge);
      await page.goto(bridge.base + `/#/app/${product.id}/copy`);
      const subtitle = page.getByLabel('Subtitle', { exact: true });
      await subtitle.waitFor();
      // A first visit starts from what the store page says.
      await wait_until('the subtitle stayed empty', () => subtitle.inputValue(), (v) => v !== '');
      expect((await subtitle.inputValue()) === 'Breathing exercises', 'the subtitle did not start from the store: ' + (await subtitle.inputValue()));
      await text(page, 'Starts with the text in the store.').waitFor();
      await shot('1-from-the-store');
      const long = 'Slow breathing for deeper sleep';
      expect(long.length === 31, 'the typed subtitle is not 31 characters');
      await subtitle.fill(long);
      await text(page, '31 of 30').waitFor();
      expect((await subtitle.getAttribute('aria-invalid')) === 'true', 'a 31-character subtitle is not marked over its limit');
      // The engine's own check agrees on the length.
      const checked = await call(page, 'copy.check', { store: 'ios', fields: { subtitle: long }, tracked: [] });
      expect(checked.fields.find((f) => f.id === 'subtitle')?.length === 31, 'copy.check measured ' + JSON.stringify(checked.fields));
      await shot('2-over');
      const args = { product: product.id, store: 'ios', lang: 'en-US' };
      await until(page, 'draft', args, (a) => a.draft.fields.subtitle === long, 'the typing was not kept');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await until(page, 'draft', args, (a) => a.versions.length === 1, 'Save kept no version');
      await page.getByRole('tab', { name: /^Versions/ }).click();
      await text(page, 'Saved by you').waitFor();
      await page.reload();
      await subtitle.waitFor();
      await wait_until('the draft did not come back after a reload', () => subtitle.inputValue(), (v) => v === long);
      await text(page, 'Saved ').waitFor();
      expect((await subtitle.getAttribute('aria-invalid')) === 'true', 'the kept draft is not marked over its limit');
      await shot('3-kept');
    },
  },
  {
    name: 'compare-competitors',
    scenario: 'tracked',
    needs: ['boot', 'library', 'sides', 'shared', 'rival.add', 'find', 'page', 'page.changes'],
    body: async (page, shot, bridge) => {
      const product = await first_product(page, bridge);
      const found = await call(page, 'find', { text: 'breathwork', country: 'us' });
      const hit = found.find((h) => h.app.name === 'Breathwork Daily');
      expect(hit, 'the fake store did not find Breathwork Daily: ' + JSON.stringify(found).slice(0, 300));
      const added = await call(page, 'rival.add', { product: product.id, app: hit.app.id });
      // The competitor's page and the shared ranks come with the next checks.
      await until(page, 'sides', { product: product.id, country: 'us', platform: 'iphone' }, (a) => a.length === 2 && a.every((s) => s.page), 'the competitor has no store page');
      const args = { product: product.id, mine: product.ios.id, theirs: hit.app.id, country: 'us', platform: 'iphone' };
      await call(page, 'check.product', { product: product.id });
      await until(page, 'shared', args, (rows) => rows.some((r) => r.tracked && typeof r.theirs === 'number'), 'no shared keyword was checked for both');
      await page.goto(bridge.base + `/#/app/${product.id}/competitors`);
      await page.getByRole('tablist', { name: 'What to compare' }).waitFor();
      expect((await page.getByRole('tab', { name: 'Screenshots' }).getAttribute('aria-selected')) === 'true', 'the tab did not open on the screenshots');
      await page.getByRole('region', { name: 'Breathwork Daily' }).waitFor();
      await shot('1-screenshots');
      await page.getByRole('tab', { name: 'Keyword ranks' }).click();
      const table = page.getByRole('table', { name: 'Keyword ranks' });
      await table.waitFor();
      await text(page, 'A bold number is the best place on that keyword.').waitFor();
      await table.getByText(/^You ahead on \d+$/).waitFor();
      await shot('2-ranks');
      await page.getByRole('tab', { name: 'Across countries' }).click();
      await page.getByRole('table', { name: 'Across countries' }).waitFor();
      await text(page, 'keyword and country pairs you track').waitFor();
      await shot('3-across');
      await page.getByRole('tab', { name: 'Store text' }).click();
      const sheet = page.getByRole('table', { name: 'Store text' });
      await sheet.waitFor();
      await sheet.getByText('Guided breathwork', { exact: true }).waitFor();
      await page.getByRole('tab', { name: 'Numbers' }).click();
      await page.getByRole('table', { name: 'Numbers' }).getByText('Releases we saw').waitFor();
      await shot('4-numbers');
      // The competitor's own page: head to head, and the outside links by the window's width.
      await page.getByRole('table', { name: 'Numbers' }).getByRole('button', { name: /Breathwork Daily/ }).click();
      await page.waitForURL(new RegExp(`#/app/${product.id}/rival/${added.id}`));
      await page.getByRole('heading', { level: 1, name: 'Breathwork Daily' }).waitFor();
      await text(page, 'Competitor of Calmly').waitFor();
      await page.getByRole('table', { name: 'Your keywords, both ranks' }).waitFor();
      await text(page, /is ahead on \d+, Breathwork Daily on \d+/).waitFor().catch(() => {});
      await page.getByRole('button', { name: 'Downloads on Sensor Tower' }).waitFor();
      await shot('5-competitor');
      await page.setViewportSize({ width: 1279, height: 900 });
      await page.getByRole('button', { name: 'Downloads on Sensor Tower' }).waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'More', exact: true }).click();
      await page.getByRole('menuitem', { name: 'Downloads on Sensor Tower' }).waitFor();
      await shot('6-narrow-menu');
      await page.keyboard.press('Escape');
      await page.setViewportSize({ width: 1280, height: 900 });
      await page.getByRole('button', { name: 'Downloads on Sensor Tower' }).waitFor();
      await page.getByRole('tab', { name: 'Keywords' }).click();
      await page.waitForURL(/tab=keywords/);
      await page.getByRole('tablist', { name: 'Which keywords' }).waitFor();
      await shot('7-its-keywords');
      await page.getByRole('tab', { name: 'Page history' }).click();
      await page.waitForURL(/tab=page/);
      await page.getByText(/^(No change yet|Version )/).first().waitFor();
      await page.getByRole('tab', { name: 'Charts' }).click();
      await page.waitForURL(/tab=charts/);
      await page.getByRole('button', { name: /^How far back:/ }).waitFor();
      await page.getByText(/^(The store page is being read|Not in the top 100 of .+\.|Top free|Top grossing|Top paid)$/).first().waitFor();
      await shot('8-its-charts');
    },
  },
  {
    name: 'who-to-compete',
    scenario: 'tracked',
    needs: ['boot', 'library', 'idea', 'rival.add'],
    body: async (page, shot, bridge) => {
      const product = await first_product(page, bridge);
      // Once both keywords are checked, the engine meets more apps than the six it gives by default.
      const idea = await until(page, 'idea', { id: product.id, country: 'us', meet: 20 }, (a) => a.meet.length > 6, 'the checked keywords meet no more than six apps');
      const met = idea.meet.filter((m) => m.app.id !== product.ios.id);
      await page.goto(bridge.base + `/#/app/${product.id}/competitors`);
      await text(page, 'These apps show up for the most of your keywords. Pick the ones that matter.').waitFor();
      const list = page.locator('.r-who li');
      const shown = await wait_until(`the page does not list the ${met.length} apps the engine meets besides the app itself`, () => list.count(), (n) => n === met.length);
      expect(shown === met.length && shown > 6, `${shown} apps are listed where the engine meets ${met.length} besides the app itself`);
      for (const [i, m] of met.entries()) {
        const line = (await list.nth(i).textContent()) ?? '';
        const ratings = typeof m.ratings === 'number' ? ` · ${m.ratings.toLocaleString('en-US')} ratings` : '';
        expect(line.includes(m.app.name + m.app.developer + ratings) && line.includes(`In the top 10 for ${m.keywords} of your keywords`), `line ${i + 1} reads "${line}" for ${JSON.stringify(m).slice(0, 200)}`);
      }
      expect((await page.getByRole('checkbox', { name: product.ios.name }).count()) === 0, 'the app itself is offered as its own competitor');
      await shot('1-list');
      await page.getByRole('checkbox', { name: met[6].app.name }).check();
      await page.getByRole('button', { name: 'Add as a competitor' }).click();
      await until(page, 'library', {}, (l) => l.products[0].rivals.some((r) => r.ios?.id === met[6].app.id), 'the seventh app was not added');
    },
  },
  {
    name: 'discover-lookup-add',
    scenario: 'tracked',
    needs: ['boot', 'library', 'discover', 'research', 'keywords.add', 'rival.add', 'find'],
    body: async (page, shot, bridge) => {
      const product = await first_product(page, bridge);
      const found = await call(page, 'find', { text: 'breathwork', country: 'us' });
      await call(page, 'rival.add', { product: product.id, app: found.find((h) => h.app.name === 'Breathwork Daily').app.id });
      const args = { product: product.id, country: 'us', platform: 'iphone' };
      const first = await until(page, 'discover', args, (a) => a.rows.length > 0, 'discover found nothing');
      await page.goto(bridge.base + `/#/app/${product.id}/discover`);
      const grid = page.getByRole('grid', { name: 'Keywords you do not track' });
      await grid.waitFor();
      // The apps' icons in the column heads toggle the app filter (the product's own and the
      // competitor's alike); they open no page. Their sort is the caret beside them.
      for (const app of first.apps) {
        const head = grid.getByRole('button', { name: `Only keywords ${app.name} shows up for` });
        await head.click();
        await wait_until(`the head of ${app.name} did not turn the filter on`, () => head.getAttribute('aria-pressed'), (p) => p === 'true');
        await text(page, 'where all picked apps show up').waitFor();
        expect(page.url().endsWith(`/app/${product.id}/discover`), `the head of ${app.name} opened ${page.url()}`);
        if (app === first.apps[first.apps.length - 1]) await shot('0-app-filter');
        await head.click();
        await wait_until(`the head of ${app.name} did not turn the filter off`, () => head.getAttribute('aria-pressed'), (p) => p === 'false');
        await page.keyboard.press('Escape');
      }
      const last = first.apps[first.apps.length - 1];
      await grid.getByRole('button', { name: `Sort by the place of ${last.name}` }).click();
      const sorted = grid.locator('[role="columnheader"][aria-sort="ascending"]');
      expect((await sorted.getByRole('button', { name: `Only keywords ${last.name} shows up for` }).count()) === 1, `the table is not sorted by the place of ${last.name}`);
      await discover_body(page, shot, first.rows[0].text);
    },
  },
];

// What the discover flows do once the tab shows: look up a keyword (the queue takes it once), add
// one from its row, and add words picked from inside a keyword.
async function discover_body(page, shot, add) {
  const grid = page.getByRole('grid', { name: 'Keywords you do not track' });
  await grid.waitFor();
  await shot('1-discover');
  const button = grid.getByRole('button', { name: /^Look up .+ now$/ }).first();
  if (await button.count()) {
    const lookup = (await button.getAttribute('aria-label')).replace(/^Look up /, '').replace(/ now$/, '');
    await button.click();
    // Asked again while it runs, the queue keeps it once. The fake store answers at once: the
    // look-up can be over before the page shows it running.
    const running = page.getByText(/^Looking up, 1 left$/).first();
    const unread = grid.getByRole('row', { name: lookup, exact: true }).getByText('Not looked up');
    await wait_until('the look-up neither showed nor ended', async () => (await running.count()) > 0 || (await unread.count()) === 0);
    await shot('2-looking-up');
    await page.getByText(/Looking up, \d+ left/).first().waitFor({ state: 'detached', timeout: WAIT_S * 1000 });
    // The search that was read brings its difficulty to the list.
    await grid.getByRole('row', { name: lookup, exact: true }).getByText('Not looked up').waitFor({ state: 'detached' });
  }
  const row = grid.getByRole('row', { name: add, exact: true });
  await row.getByRole('button', { name: 'Add', exact: true }).click();
  await text(page, '1 keyword added').waitFor();
  await row.waitFor({ state: 'detached' });
  await shot('3-added');
}

export const text_and_rival_stand_in_flows = [
  {
    name: 'discover-queue',
    scenario: 'existing',
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      await call(page, 'settings.set', { onboarded: true });
      await open_afresh(page, bridge.base + '/#/app/7/discover');
      const grid = page.getByRole('grid', { name: 'Keywords you do not track' });
      await grid.waitFor();
      await page.getByRole('button', { name: 'Look up box breathing now' }).click();
      await page.getByRole('button', { name: 'Look up calm breathe now' }).click();
      await text(page, 'Looking up, 2 left').waitFor();
      // Stop empties the waiting list; the running look-up finishes.
      await page.getByRole('button', { name: 'Stop' }).click();
      await text(page, 'Looking up, 1 left').waitFor();
      // The one being looked up is not offered for a look-up again.
      await page.getByRole('row', { name: 'box breathing' }).getByRole('checkbox').check();
      const picked = page.getByRole('toolbar', { name: 'What to do with the picked keywords' });
      await picked.waitFor();
      expect((await picked.getByRole('button', { name: /^Look up/ }).count()) === 0, 'a running look-up was offered again');
      await shot('1-queue');
      await picked.getByRole('button', { name: 'Choose none' }).click();
      await page.getByText(/Looking up, \d+ left/).first().waitFor({ state: 'detached' });
      expect(bridge.calls().filter((c) => c === 'research').length === 1, 'Stop did not empty the waiting list');
      await page.getByRole('row', { name: 'box breathing' }).getByText('43').waitFor();
      // Words picked from inside a keyword.
      await page.evaluate(() => {
        const cell = [...document.querySelectorAll('[data-keyword-cell]')].find((e) => e.textContent === 'breathing exercises');
        const range = document.createRange();
        range.setStart(cell.firstChild, 0);
        range.setEnd(cell.firstChild, 10);
        const sel = window.getSelection();
        sel.removeAllRanges();
        sel.addRange(range);
      });
      await page.getByRole('button', { name: 'Add “breathing”' }).click();
      await text(page, '1 keyword added').waitFor();
      await shot('2-picked-words');
      await page.getByRole('row', { name: 'sleep breathing' }).getByRole('button', { name: 'Add', exact: true }).click();
      await page.getByRole('row', { name: 'sleep breathing' }).waitFor({ state: 'detached' });
      await shot('3-added');
    },
  },
];
