// Browser flows of the app page's tabs against the real engine through velmora-devbridge.
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { rewrite_answers } from './flows_screen_values.mjs';
import { WAIT_S, until, open_afresh } from './waits.mjs';

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// The "existing" library (Calmly in the United States and France) with the first-run guide done.
async function open_existing(page, bridge, hash) {
  await page.goto(bridge.base + '/');
  await page.evaluate(() => window.__velmora.invoke('call', { method: 'settings.set', args: { onboarded: true } }));
  // The question after the first check is not what these flows look at.
  await page.evaluate(() => localStorage.setItem('velmora-asked', '1'));
  await open_afresh(page, bridge.base + '/' + hash);
}

const call = (page, method, args) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);

// Waits until the engine has read Calmly's charts in both of its countries.
async function charts_read(page) {
  await until("the engine did not read Calmly's charts in both countries", () => call(page, 'app.charts', { app: 1, countries: ['us', 'fr'], country: 'us', days: 30 }), (got) => got && got.countries.every((c) => c.checked));
}

export const app_tab_flows = [
  {
    name: 'tab-reviews',
    scenario: 'existing',
    needs: ['boot', 'app.reviews', 'app.reviewsWaiting', 'topics', 'topics.langs', 'topic.add'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      // The engine reads the reviews once it has started; wait for both of the store's reviews.
      await until("the engine did not read the store's two reviews", () => call(page, 'app.reviews', { app: 1, filter: { country: null, stars: [], sort: 'new', offset: 0, limit: 40 } }), (got) => got.total >= 2);
      await open_existing(page, bridge, '#/app/1/reviews?q=timer');
      await page.getByRole('heading', { level: 1, name: 'Calmly' }).waitFor();
      const search = page.getByLabel('Word in a review');
      await search.waitFor();
      expect((await search.inputValue()) === 'timer', 'the route text is not in the search');
      await page.locator('.rv-card mark', { hasText: 'timer' }).first().waitFor();
      await page.getByText('1 review', { exact: true }).waitFor();
      await shot('1-searched');
      await search.fill('');
      await page.getByText('2 reviews', { exact: true }).waitFor();
      await page.getByRole('complementary', { name: 'Numbers' }).getByText('By version').waitFor();
      await shot('2-all');
      await page.getByRole('button', { name: /^Stars:/ }).click();
      await page.getByRole('option', { name: '4 and 5 stars' }).click();
      await page.getByText('1 review', { exact: true }).waitFor();
      expect((await page.locator('.rv-card').count()) === 1, 'the stars filter left other cards');
      await page.getByRole('button', { name: /^Stars:/ }).click();
      await page.getByRole('option', { name: '3 stars' }).click();
      await page.getByText('No review fits').waitFor();
      await page.getByText('Take a filter away to see more.').waitFor();
      await shot('3-no-fit');
      await page.getByRole('button', { name: /^Stars:/ }).click();
      await page.getByRole('option', { name: '1 to 5 stars' }).click();
      await page.getByText('2 reviews', { exact: true }).waitFor();
      // The export through the shell's save dialog.
      const folder = mkdtempSync(join(tmpdir(), 'velmora-reviews-'));
      const file = join(folder, 'reviews.csv');
      await bridge.dialogs([file]);
      await page.getByRole('button', { name: 'Export', exact: true }).click();
      const written = await until(
        'the export was not written',
        async () => {
          try {
            return readFileSync(file, 'utf8');
          } catch {
            return ''; // not written yet
          }
        },
        (t) => t.split('\r\n').length >= 3,
        { every_ms: 100 },
      );
      const lines = written.replace(/^\uFEFF/, '').split('\r\n');
      expect(lines[0] === 'App,Date,Country,Stars,Title,Review,Version,Language', 'the CSV header is ' + lines[0]);
      expect(lines.length === 3 && lines.every((l, i) => i === 0 || l.startsWith('Calmly: Breathe and Sleep,')), 'the CSV lines are ' + JSON.stringify(lines));
      // The competitors' view: the topic table and an own topic.
      await page.getByRole('tablist', { name: 'Whose reviews' }).getByRole('tab', { name: 'Competitors' }).click();
      await page.waitForURL(/whose=rivals/);
      await page.getByText('Add competitors to compare').waitFor();
      await page.getByRole('columnheader', { name: 'What people complain about' }).waitFor();
      await page.getByRole('button', { name: /^Crashes and bugs, Calmly: 100%, 1 of 1$/ }).waitFor();
      await shot('4-topics');
      await page.getByRole('button', { name: 'Add a topic' }).click();
      const dialog = page.getByRole('dialog', { name: 'Add a topic' });
      await dialog.getByLabel('Name').fill('Timer');
      await dialog.getByLabel('Words').fill('timer, alarm');
      await dialog.getByRole('button', { name: 'Add topic' }).click();
      const timer = page.getByRole('button', { name: /^Timer, Calmly: 100%, 1 of 1$/ });
      await timer.waitFor();
      await timer.click();
      const reader = page.getByRole('dialog', { name: 'Timer' });
      await reader.getByText('It closes when I open the timer.').waitFor();
      await reader.getByText('100%').first().waitFor();
      await page.waitForTimeout(400);
      await shot('5-reader');
      await reader.getByRole('button', { name: 'Close' }).click();
      await page.getByRole('button', { name: 'Delete the topic Timer' }).click();
      await page.getByRole('button', { name: /^Timer, Calmly/ }).waitFor({ state: 'detached' });
    },
  },
  {
    name: 'tab-charts-ratings',
    scenario: 'existing',
    needs: ['boot', 'app.charts', 'app.ratings', 'sides'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      // The engine reads the charts and the store page once it has started.
      await charts_read(page);
      await open_existing(page, bridge, '#/app/1/charts');
      await page.getByRole('img', { name: 'Place in Health & Fitness' }).waitFor();
      const around = page.getByRole('complementary', { name: 'Around you' });
      await around.getByRole('heading', { name: 'Around you, top free' }).waitFor();
      expect((await page.getByRole('button', { name: 'Country: United States' }).count()) === 0, 'the frame country picker is shown');
      await page.getByRole('button', { name: 'Category: Health & Fitness' }).waitFor();
      await shot('1-charts');
      await page.getByRole('row', { name: /France/ }).getByRole('button', { name: 'France' }).click();
      await page.locator('tr[aria-current="true"]', { hasText: 'France' }).waitFor();
      await page.locator('.ch-head__country', { hasText: 'France' }).waitFor();
      await page.getByRole('tab', { name: 'Ratings' }).click();
      await page.waitForURL(/\/app\/1\/ratings/);
      await page.getByText('ratings in your 2 countries').waitFor();
      await page.getByText('Two checks on two days are needed to count new ratings.').waitFor();
      await page.getByRole('complementary', { name: 'Against competitors' }).getByText('Competitors show here once their store page is read.').waitFor();
      expect((await page.getByRole('row', { name: /United States/ }).getByText('History starts today').count()) === 1, 'the trend column does not say the history starts today');
      await shot('2-ratings');
    },
  },
  {
    name: 'tab-summary',
    scenario: 'existing',
    needs: ['boot', 'app.charts', 'app.ratings', 'page', 'page.changes', 'spread', 'happenings', 'sides'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      await charts_read(page);
      await call(page, 'keywords.add', { product: 1, text: 'breathing app, sleep timer, calm', countries: ['us'] });
      // Open the app from the sidebar, then its summary.
      await open_existing(page, bridge, '#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      await page.getByRole('navigation').getByRole('button', { name: 'Calmly', exact: true }).first().click();
      await page.getByRole('heading', { level: 1, name: 'Calmly' }).waitFor();
      await page.getByRole('tablist', { name: 'Parts of the app' }).getByRole('tab', { name: 'Summary' }).click();
      await page.waitForURL(/\/app\/1\/summary/);
      await page.getByRole('region', { name: /^Store page of / }).waitFor();
      await page.getByRole('img', { name: 'Place in the store charts' }).waitFor();
      await page.getByText('Health & Fitness, United States').waitFor();
      await page.getByRole('complementary', { name: 'What happened' }).getByRole('heading', { name: 'This week' }).waitFor();
      await page.getByRole('button', { name: 'Add a competitor', exact: true }).waitFor();
      // The keywords are checked against the fake store; the tiles fill in.
      await page.getByText(/^\d+ of 3 ranked$/).first().waitFor({ timeout: WAIT_S * 1000 });
      await page.waitForTimeout(300);
      await shot('1-summary');
      await page.getByRole('button', { name: /^How far back:/ }).click();
      await page.getByRole('option', { name: 'Last 30 days' }).click();
      await page.getByRole('heading', { name: 'Last 30 days' }).waitFor();
      await page.getByRole('caption', { name: 'Ratings by country' }).or(page.getByText('Ratings by country')).first().waitFor();
      await page.getByRole('row', { name: /France/ }).first().click();
      await page.waitForURL(/\/app\/1\/charts/);

      // A store page whose ten screenshots cannot be loaded: the strip is wider than the page, and
      // the keys scroll it once it has the focus.
      const gone = Array.from({ length: 10 }, (_, i) => `https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/1450001/shot${i + 1}.png/392x696bb.png`);
      await rewrite_answers(page, 'page', (answer) => (answer?.info ? { ...answer, info: { ...answer.info, screenshots: gone } } : answer));
      await open_afresh(page, bridge.base + '/#/app/1/summary');
      const strip = page.getByRole('region', { name: /^Store page of / }).locator('.sp-strip');
      await strip.waitFor();
      await page.waitForFunction(() => document.querySelectorAll('.sp-strip .sp-strip__shot--missing').length === 10);
      await shot('2-missing-screenshots');
      for (const size of [{ width: 1180, height: 720 }, { width: 1440, height: 900 }]) {
        await page.setViewportSize(size);
        await page.evaluate(() => document.querySelector('.sp-strip').scrollTo(0, 0));
        await strip.focus();
        expect(await strip.evaluate((el) => el === document.activeElement && el.scrollWidth > el.clientWidth), `at ${size.width} × ${size.height} the strip that is wider than the page takes no focus`);
        await page.keyboard.press('ArrowRight');
        await until(`at ${size.width} × ${size.height} the arrow key did not scroll the strip`, () => strip.evaluate((el) => el.scrollLeft), (left) => left > 0, { limit_s: 10 });
      }
    },
  },
  {
    name: 'tab-tessary',
    scenario: 'existing',
    needs: ['boot', 'keywords', 'page', 'app.ratings', 'topics', 'app.charts', 'suggest.trends'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      await call(page, 'keywords.add', { product: 1, text: 'breathing app, sleep timer', countries: ['us', 'fr'] });
      await until('the 4 keyword rows were not all checked', async () => (await call(page, 'keywords', { product: 1 })).rows.map((r) => r.checkedAt), (c) => c.length === 4 && c.every(Boolean));
      await open_existing(page, bridge, '#/app/1/tessary');
      // Each tile is named by what it shows: its number, symbol, value and label.
      await page.getByRole('button', { name: '1 Kw 2 Keywords tracked', exact: true }).waitFor();
      await page.getByRole('button', { name: /^\d+ Rt \d\.\d\d Average rating$/ }).waitFor();
      await page.getByRole('button', { name: /^\d+ Ch \d+ Chart place, Health & Fitness$/ }).waitFor();
      const tiles = page.getByRole('region', { name: 'Tessarys: the same app in each country' });
      await tiles.waitFor();
      await page.waitForTimeout(300);
      await shot('1-table');
      await tiles.getByRole('button', { name: /FR/ }).click();
      await page.waitForURL(/\/app\/1\/keywords/);
      await page.getByRole('button', { name: 'Country: France' }).waitFor();
    },
  },
  {
    name: 'tab-summary-unreleased',
    scenario: 'onboarded',
    needs: ['boot', 'product.add', 'draft', 'idea', 'sides', 'draft.save', 'find', 'rival.add'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      const added = await call(page, 'product.add', { kind: 'unreleased', name: 'Hush', tagline: 'Sleep sounds', countries: ['us'] });
      await call(page, 'draft.save', { product: added.id, store: 'ios', lang: 'en-US', fields: { name: 'Hush: Night Sounds', subtitle: '', keywords: 'rain,noise' } });
      await page.evaluate(() => localStorage.setItem('velmora-asked', '1'));
      await open_afresh(page, bridge.base + `/#/app/${added.id}/summary`);
      await page.getByRole('heading', { level: 2, name: 'Hush: Night Sounds' }).waitFor();
      await page.getByText('Sleep sounds', { exact: true }).first().waitFor();
      await page.getByText('18 of 30').waitFor();
      await page.getByText('10 of 100').waitFor();
      await page.getByText('When it is out').waitFor();
      await page.getByRole('complementary', { name: 'Competitors' }).getByRole('button', { name: 'Add a competitor' }).waitFor();
      await shot('1-unreleased');
      await page.getByRole('button', { name: 'It is out, connect it' }).click();
      await page.getByRole('dialog').first().waitFor();

      // A competitor whose screenshots cannot be loaded: each keeps a placeholder of its size.
      const found = await call(page, 'find', { text: 'breathwork', country: 'us' });
      await call(page, 'rival.add', { product: added.id, app: found.find((h) => h.app.name === 'Breathwork Daily').app.id });
      const gone = [1, 2, 3, 4, 5, 6].map((i) => `https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/1459999/shot${i}.png/392x696bb.png`);
      await rewrite_answers(page, 'sides', (sides) => sides.map((s) => (s.rivalId === null || s.rivalId === undefined ? s : { ...s, page: { ...s.page, info: { ...s.page?.info, screenshots: gone } } })));
      await page.reload();
      const strip = page.getByRole('complementary', { name: 'Competitors' }).locator('.sp-strip');
      await strip.waitFor();
      await page.waitForFunction(() => document.querySelectorAll('.su-rival .sp-strip__shot--missing').length === 6);
      const frames = await strip.locator('.sp-strip__shot').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().width)));
      expect(frames.length === 6 && frames.every((w) => w >= 24), `the screenshots that could not be loaded show as frames ${JSON.stringify(frames)} px wide`);
      await shot('2-missing-screenshots');
    },
  },
  {
    name: 'tab-reviews-ratings-rivals',
    scenario: 'existing',
    needs: ['boot', 'find', 'rival.add', 'topics', 'sides', 'app.ratings'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      const found = await call(page, 'find', { text: 'calm', country: 'us' });
      const theirs = found.find((f) => f.app.name.startsWith('Calm Habit')).app;
      const rival = await call(page, 'rival.add', { product: 1, app: theirs.id });
      await until(
        "the engine did not read both apps' reviews and ratings",
        async () => ({
          read: (await call(page, 'topics', { apps: [1, theirs.id], filter: { stars: [1, 2], lang: 'en', newest: 1000, country: null } })).apps.map((a) => a.read),
          rated: (await call(page, 'sides', { product: 1, country: 'us' })).filter((x) => x.page?.info?.ratings).length,
        }),
        (got) => got.read.every((n) => n > 0) && got.rated === 2,
      );
      await open_existing(page, bridge, '#/app/1/reviews?whose=rivals');
      await page.getByRole('columnheader', { name: 'What people complain about' }).waitFor();
      await page.getByRole('button', { name: /^Crashes and bugs, Calm Habit Tracker: 100%, 1 of 1$/ }).waitFor();
      expect((await page.getByText('Add competitors to compare').count()) === 0, 'the table asks for competitors while there is one');
      await page.waitForTimeout(300);
      await shot('1-topics');
      await page.getByRole('columnheader').getByRole('button', { name: 'Calm Habit Tracker' }).click();
      await page.waitForURL(new RegExp(`/app/1/rival/${rival.id}\\?tab=reviews`));
      await page.goto(bridge.base + '/#/app/1/ratings');
      const against = page.getByRole('complementary', { name: 'Against competitors' });
      await against.getByRole('button', { name: /Calm Habit Tracker/ }).waitFor();
      expect((await against.locator('.r-against__row').count()) === 2, 'the side panel does not list both apps');
      await shot('2-against');
      await against.getByRole('button', { name: /Calm Habit Tracker/ }).click();
      await page.waitForURL(new RegExp(`/app/1/rival/${rival.id}\\?tab=ratings`));
    },
  },
];
