// Browser flows of the app-wide screens against the real engine through velmora-devbridge.
import { until, open_afresh } from './waits.mjs';

const text = (page, t) => page.getByText(t, { exact: false }).first();

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// The "existing" library with the first-run guide marked done, then the page at `hash`.
async function open_existing(page, bridge, hash) {
  await page.goto(bridge.base + '/');
  await page.evaluate(() => window.__velmora.invoke('call', { method: 'settings.set', args: { onboarded: true } }));
  await open_afresh(page, bridge.base + '/' + hash);
}

export const screen_flows = [
  {
    name: 'screen-overview',
    scenario: 'existing',
    needs: ['boot', 'library', 'overview'],
    body: async (page, shot, bridge) => {
      await open_existing(page, bridge, '#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      await page.getByRole('complementary', { name: 'All numbers' }).waitFor();
      await text(page, 'Your keywords').waitFor();
      await shot('1-overview');
      await page.getByRole('button', { name: /^How far back:/ }).click();
      await page.getByRole('option', { name: 'Last 30 days' }).click();
      await page.getByRole('button', { name: 'How far back: Last 30 days' }).waitFor();
      await shot('2-thirty-days');
      // A search of the apps that finds none says so beside the list of apps, which stays empty.
      await page.getByRole('button', { name: /^App:/ }).click();
      await page.getByPlaceholder('Search apps').fill('zebra');
      await text(page, 'No app by that name.').waitFor();
      expect((await page.getByRole('listbox').getByText('No app by that name.').count()) === 0, 'the list of apps holds what is said of it');
      await shot('3-no-app');
      await page.keyboard.press('Escape');
    },
  },
  {
    name: 'screen-research',
    scenario: 'existing',
    needs: ['boot', 'research', 'compare', 'suggest.lists'],
    body: async (page, shot, bridge) => {
      await open_existing(page, bridge, '#/research');
      await page.getByLabel('Keyword', { exact: true }).fill('  Sleep Timer ');
      await page.keyboard.press('Enter');
      await page.waitForURL(/q=sleep\+timer/);
      await page.getByText('Results', { exact: true }).first().waitFor();
      await shot('1-keyword');
      await page.getByRole('tab', { name: 'Compare countries' }).click();
      await page.waitForURL(/tab=compare/);
      expect(page.url().includes('q=sleep+timer'), 'the keyword was lost: ' + page.url());
      await text(page, 'Same keyword, 2 countries.').waitFor();
      await page.waitForTimeout(1500);
      await shot('2-compare');
    },
  },
  {
    name: 'screen-charts',
    scenario: 'existing',
    needs: ['boot', 'charts'],
    body: async (page, shot, bridge) => {
      await open_existing(page, bridge, '#/charts');
      await page.getByRole('heading', { level: 1, name: 'Charts' }).waitFor();
      await page.getByRole('region', { name: 'Top free' }).waitFor();
      await page.waitForTimeout(1500);
      await shot('1-lists');
      await page.getByRole('button', { name: 'Category: Productivity' }).click();
      await page.getByLabel('Search categories').fill('sport');
      await shot('2-category-search');
      await page.getByRole('listbox', { name: 'Games' }).getByRole('option', { name: /Sports/ }).click();
      await page.getByRole('button', { name: 'Category: Games, Sports' }).waitFor();
    },
  },
  {
    name: 'screen-ai-connection',
    scenario: 'onboarded',
    needs: ['boot', 'ai', 'settings.set'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/settings/ai');
      await page.getByRole('heading', { name: 'Connect your own AI' }).waitFor();
      const on = page.getByRole('switch', { name: 'AI connection' });
      if ((await on.getAttribute('aria-checked')) !== 'true') await on.click();
      await text(page, 'Connection is on').waitFor();
      const copy = page.getByRole('button', { name: 'Copy command' }).first();
      await copy.waitFor();
      await until('“Copy command” stayed disabled', () => copy.isEnabled());
      await copy.click();
      await text(page, 'Paste it into the terminal, then start Claude Code').waitFor();
      await shot('1-copied');
    },
  },
  {
    name: 'screen-support-offline',
    scenario: 'onboarded',
    needs: ['boot', 'tickets', 'ticket.new', 'outbox'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/support/new');
      await page.getByRole('heading', { name: 'How can we help?' }).waitFor();
      await page.getByRole('textbox', { name: 'Your message' }).fill('The charts stay empty. Since today.');
      await shot('1-written');
      await page.getByRole('button', { name: 'Send', exact: true }).click();
      await page.getByText(/^(Sent\. The answer comes here and by email\.|Saved\. It goes out when you are online\.)$/).first().waitFor();
      await shot('2-sent');
    },
  },
];
