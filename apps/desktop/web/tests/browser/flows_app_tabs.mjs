// Browser flows of the app page's tabs against the real engine through velmora-devbridge.
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// The "existing" library (Calmly in the United States and France) with the first-run guide done.
async function open_existing(page, bridge, hash) {
  await page.goto(bridge.base + '/');
  await page.evaluate(() => window.__velmora.invoke('call', { method: 'settings.set', args: { onboarded: true } }));
  await page.goto(bridge.base + '/' + hash);
  await page.reload();
}

const call = (page, method, args) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);

export const app_tab_flows = [
  {
    name: 'tab-reviews',
    scenario: 'existing',
    needs: ['boot', 'app.reviews', 'app.reviewsWaiting', 'topics', 'topics.langs', 'topic.add'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      // The engine reads the reviews once it has started; wait for both of the store's reviews.
      for (let i = 0; i < 120; i++) {
        const got = await call(page, 'app.reviews', { app: 1, filter: { country: null, stars: [], sort: 'new', offset: 0, limit: 40 } });
        if (got.total >= 2) break;
        await page.waitForTimeout(250);
      }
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
      for (let i = 0; i < 40; i++) {
        try {
          if (readFileSync(file, 'utf8').length) break;
        } catch {
          /* not written yet */
        }
        await page.waitForTimeout(100);
      }
      const lines = readFileSync(file, 'utf8').replace(/^\uFEFF/, '').split('\r\n');
      expect(lines[0] === 'App,Date,Country,Stars,Title,Review,Version,Language', 'the CSV header is ' + lines[0]);
      expect(lines.length === 3 && lines.every((l, i) => i === 0 || l.startsWith('Calmly: Breathe and Sleep,')), 'the CSV lines are ' + JSON.stringify(lines));
      // The competitors' view: the topic table and an own topic.
      await page.getByRole('tablist', { name: 'Whose reviews' }).getByRole('tab', { name: 'Competitors' }).click();
      await page.waitForURL(/whose=rivals/);
      await page.getByText('Add competitors to compare').waitFor();
      await page.getByRole('columnheader', { name: 'What people complain about' }).waitFor();
      await page.getByRole('button', { name: /^Crashes and bugs, Calmly: 1 of 1$/ }).waitFor();
      await shot('4-topics');
      await page.getByRole('button', { name: 'Add a topic' }).click();
      const dialog = page.getByRole('dialog', { name: 'Add a topic' });
      await dialog.getByLabel('Name').fill('Timer');
      await dialog.getByLabel('Words').fill('timer, alarm');
      await dialog.getByRole('button', { name: 'Add topic' }).click();
      const timer = page.getByRole('button', { name: /^Timer, Calmly: 1 of 1$/ });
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
];
