// Browser flows that hold what the keyword screens show against what the real engine answered
// (through velmora-devbridge): the rank of each country, the note under the keyword it was written
// on, the 30-day line.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { until } from './waits.mjs';

const text = (page, t) => page.getByText(t, { exact: false }).first();

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

const call = (page, method, args = {}) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);

// The tracked data's product once the fake store has checked each of its keyword rows.
export async function checked_product(page, bridge, count) {
  await page.goto(bridge.base + '/#/overview');
  await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
  const product = (await call(page, 'library')).products[0];
  const rows = await until(
    `the ${count} keyword rows were not all checked`,
    async () => (await call(page, 'keywords', { product: product.id })).rows,
    (rows) => rows.length === count && rows.every((r) => r.rank && r.rank.state !== 'never_checked' && !r.checking),
  );
  expect(rows.every((r) => r.checkedAt), 'checked keywords have no time of their check: ' + JSON.stringify(rows.map((r) => r.checkedAt)));
  return { product, rows };
}

// What the page says for a country's rank state.
const rank_shown = (r) => (r?.state === 'ranked' ? String(r.rank) : '–');

export const keyword_value_flows = [
  {
    name: 'engine-keyword-values',
    scenario: 'tracked',
    needs: ['boot', 'library', 'keywords', 'keyword.detail', 'keyword.history', 'note.add', 'page', 'rival.add', 'compare'],
    body: async (page, shot, bridge) => {
      const { product, rows } = await checked_product(page, bridge, 4);
      const names = await page.evaluate(() => Object.fromEntries([['us', 'United States'], ['fr', 'France']]));
      // Each keyword page shows its country's rank and the other countries' ranks as the engine has them.
      for (const row of rows) {
        const detail = await call(page, 'keyword.detail', { product: product.id, query: row.queryId });
        await page.goto(bridge.base + `/#/app/${product.id}/keyword/${row.queryId}`);
        await page.getByRole('heading', { level: 1, name: row.text }).waitFor();
        const own = detail.countries.find((c) => c.country === detail.country).rank;
        const metric = page.locator('.d-metric').first();
        await metric.getByText(own.state === 'ranked' ? `Rank today, of ${detail.total}` : `Not in ${detail.total} results`).waitFor();
        const value = await metric.locator('.t-metric-lg').textContent();
        expect(value === rank_shown(own), `${row.text} (${row.country}) shows the rank “${value}”, the engine has ${JSON.stringify(own)}`);
        const others = detail.countries.filter((c) => c.country !== detail.country);
        for (const c of others) {
          const line = page.locator('.k-bars li', { hasText: names[c.country] });
          const shown = await line.locator('span').last().textContent();
          expect(shown === rank_shown(c.rank), `${names[c.country]} shows “${shown}” on ${row.text}, the engine has ${JSON.stringify(c.rank)}`);
        }
      }
      await shot('1-page');
      // At the default 1,440 px only the AI button's icons show: it keeps its name and a tooltip.
      const ask = page.getByRole('button', { name: 'Ask your AI' });
      expect((await ask.count()) === 1 && (await ask.getAttribute('title')) === 'Ask your AI', 'the AI button has no name or tooltip at 1,440 px');

      // A note written on "breathing app" in France stands on that keyword, in both its countries,
      // and on no other.
      const on = rows.find((r) => r.text === 'breathing app' && r.country === 'fr');
      await page.goto(bridge.base + `/#/app/${product.id}/keyword/${on.queryId}`);
      await page.getByRole('heading', { level: 1, name: 'breathing app' }).waitFor();
      await page.getByRole('button', { name: 'Add a note' }).click();
      const dialog = page.getByRole('dialog', { name: 'Add a note' });
      await dialog.getByLabel('What did you change?').fill('Moved “breathing” into the subtitle');
      await dialog.getByRole('button', { name: 'Save note' }).click();
      await text(page, 'Note added').waitFor();
      await page.locator('.k-markers').getByText('Moved “breathing” into the subtitle').waitFor();
      await shot('2-note');
      for (const row of rows) {
        const history = await call(page, 'keyword.history', { product: product.id, query: row.queryId, apps: [product.ios.id], days: 30 });
        const notes = history.markers.filter((m) => m.kind === 'note').map((m) => m.text);
        const want = row.text === 'breathing app' ? ['Moved “breathing” into the subtitle'] : [];
        expect(JSON.stringify(notes) === JSON.stringify(want), `${row.text} (${row.country}) has the notes ${JSON.stringify(notes)}`);
      }
      const other = rows.find((r) => r.text === 'sleep timer' && r.country === 'us');
      await page.goto(bridge.base + `/#/app/${product.id}/keyword/${other.queryId}`);
      await page.getByRole('heading', { level: 1, name: 'sleep timer' }).waitFor();
      await text(page, 'New versions, your notes and days without a check come here.').waitFor();

      // The side panel of the keyword table: the other countries' ranks and the 30-day line.
      await page.goto(bridge.base + `/#/app/${product.id}/keywords`);
      const first = rows.find((r) => r.country === 'us' && r.text === 'breathing app');
      // The 30-day line, with the whole table in view: the engine has one checked day, so the line
      // waits for a second one.
      const ranked_days = first.trend.filter((v) => typeof v === 'number' && v > 0).length;
      const cell = page.getByRole('row', { name: /^breathing app, / });
      if (ranked_days < 2) await cell.getByText('History starts today').waitFor();
      else await cell.getByRole('img', { name: '30 days of breathing app' }).waitFor();
      // The column chooser: one line per column with its name and a switch that can be seen.
      await page.getByRole('button', { name: 'Columns' }).click();
      const chooser = page.locator('.k-columns li');
      await chooser.first().waitFor();
      const lines = await chooser.evaluateAll((items) =>
        items.map((li) => {
          const sw = li.querySelector('[role="switch"]');
          const name = sw.getAttribute('aria-label');
          const seen = [...li.querySelectorAll('span')].some((s) => s.textContent === name && s.getBoundingClientRect().width > 0);
          const bg = getComputedStyle(sw).backgroundColor;
          return { name, seen, painted: bg !== 'rgba(0, 0, 0, 0)' && bg !== 'transparent', wide: sw.getBoundingClientRect().width >= 30 };
        }),
      );
      const wrong = lines.filter((l) => !l.seen || !l.painted || !l.wide);
      expect(lines.length === 10 && wrong.length === 0, 'column lines without a name or a visible switch: ' + JSON.stringify(wrong));
      await shot('3-columns');
      await page.keyboard.press('Escape');
      await page.getByRole('row', { name: /^breathing app, / }).getByText('breathing app', { exact: true }).click();
      const panel = page.getByRole('complementary', { name: 'Keyword' });
      await panel.getByRole('heading', { name: 'breathing app' }).waitFor();
      const detail = await call(page, 'keyword.detail', { product: product.id, query: first.queryId });
      const fr = detail.countries.find((c) => c.country === 'fr');
      const bar = panel.locator('.k-bars li', { hasText: 'France' });
      await bar.waitFor();
      const shown = await bar.locator('span').last().textContent();
      expect(shown === rank_shown(fr.rank), `the panel shows France at “${shown}”, the engine has ${JSON.stringify(fr.rank)}`);
      // "Across your countries": each listed app's place in each country as the engine's compare has it.
      const across = panel.getByRole('region', { name: 'Across your countries' });
      await across.waitFor();
      const compare = await call(page, 'compare', { text: 'breathing app', countries: product.countries, platform: 'iphone' });
      const place_in = (country, name) => compare.find((r) => r.country === country).detail.top.find((t) => t.app.name === name || t.app.name.startsWith(name + ':'))?.rank;
      const listed = await across.locator('li').evaluateAll((items) => items.map((li) => ({ name: li.querySelector('.k-name').textContent, ranks: [...li.querySelectorAll('.k-compare__ranks > span')].map((s) => [s.title, s.textContent.trim()]) })));
      expect(listed.some((l) => l.name === 'Calmly'), 'Calmly is not listed across the countries: ' + JSON.stringify(listed));
      for (const l of listed)
        for (const [country, shown] of l.ranks) {
          const code = Object.keys(names).find((k) => names[k] === country);
          const want = place_in(code, l.name);
          expect(shown === String(want ?? '–'), `${l.name} in ${country} shows ${shown}, the engine has ${want}`);
        }
      const head = (await panel.locator('.k-panel__head .d-country').textContent()).trim();
      expect(head === 'United States, iPhone', `the panel's header reads “${head}”`);
      await across.scrollIntoViewIfNeeded();
      await shot('4-panel');

      // A competitor's summary sets the product's own ratings beside its own, with grouped digits.
      const own = (await call(page, 'page', { app: product.ios.id, country: 'us' })).info;
      const top = detail.top.find((t) => String(t.app.id) !== String(product.ios.id));
      await call(page, 'rival.add', { product: product.id, app: top.app.id });
      const rival = (await call(page, 'library')).products[0].rivals[0];
      await page.goto(bridge.base + `/#/app/${product.id}/rival/${rival.id}`);
      const line = `${product.name} ${own.rating.toFixed(2)} from ${own.ratings.toLocaleString('en-US')} ratings`;
      await page.getByText(line, { exact: true }).waitFor();
      const by_country = (await call(page, 'app.ratings', { app: top.app.id, countries: product.countries, days: 30 })).countries;
      for (const c of by_country) {
        const shown = (await page.locator('.r-history__line', { hasText: names[c.country] }).locator('.a-muted').textContent()).trim();
        expect(shown === c.count.toLocaleString('en-US'), `${names[c.country]} shows ${shown} ratings, the engine has ${c.count}`);
      }
      await shot('5-rival');
    },
  },
  {
    name: 'engine-keyword-trend-gaps',
    scenario: 'tracked',
    data: true,
    needs: ['boot', 'library', 'keywords'],
    body: async (page, shot, bridge) => {
      const { product, rows } = await checked_product(page, bridge, 4);
      const row = rows.find((r) => r.text === 'breathing app' && r.country === 'us');
      // Six days before today's check, written with the sqlite3 shell as earlier checks would have
      // stored them: ranked 2 and 1, a day it was not in the results, a day without a check
      // (the computer was off), then 2 and 1 again.
      const db = join(bridge.data, 'velmora.db');
      const sql = (text) => execFileSync('sqlite3', ['-cmd', '.timeout 10000', db, text], { encoding: 'utf8' }).trim();
      const day = Number(sql(`SELECT max(day) FROM checks WHERE query_id=${row.queryId}`));
      const earlier = { 6: 2, 5: 1, 4: null, 2: 2, 1: 1 };
      for (const [back, rank] of Object.entries(earlier)) {
        sql(`INSERT INTO checks (query_id,day,total,difficulty,formula,top) SELECT query_id,${day - back},total,difficulty,formula,top FROM checks WHERE query_id=${row.queryId} AND day=${day}`);
        if (rank) sql(`INSERT INTO ranks (query_id,app_id,day,rank) VALUES (${row.queryId},${product.ios.id},${day - back},${rank})`);
      }
      const trend = (await call(page, 'keywords', { product: product.id })).rows.find((r) => r.id === row.id).trend;
      const tail = trend.slice(-7);
      expect(JSON.stringify(tail.map((v) => (typeof v === 'number' && v > 0 ? v : null))) === JSON.stringify([2, 1, null, null, 2, 1, 1]), 'the engine answers the trend ' + JSON.stringify(tail));
      await page.goto(bridge.base + `/#/app/${product.id}/keywords`);
      const line = page.getByRole('row', { name: /^breathing app, / }).getByRole('img', { name: '30 days of breathing app' });
      await line.waitFor();
      // The line is drawn in one run per stretch of ranked days, ranks 1 at the top and 2 at the bottom.
      const runs = await line.locator('path').evaluateAll((paths) => paths.map((p) => p.getAttribute('d')));
      const stretches = tail.reduce((n, v, i) => n + (typeof v === 'number' && v > 0 && !(typeof tail[i - 1] === 'number' && tail[i - 1] > 0) ? 1 : 0), 0);
      expect(runs.length === stretches, `${runs.length} runs drawn for the trend ${JSON.stringify(tail)}`);
      const ys = new Set(runs.flatMap((d) => [...d.matchAll(/(-?[\d.]+),(-?[\d.]+)/g)].map((m) => Number(m[2]))));
      expect(JSON.stringify([...ys].sort((a, b) => a - b)) === '[1,17]', 'the line reaches places the ranks do not: ' + JSON.stringify([...ys]));
      await shot('1-gaps');
      // The "Results" and "30 days" heads stand apart, and "30 days" stands over the days its
      // lines draw, in the window's usual widths.
      for (const width of [1440, 1920]) {
        await page.setViewportSize({ width, height: 900 });
        // The table lays itself out anew for the width: measured once two looks agree.
        let last = null;
        const at = await until(`the table did not settle at ${width} px`, async () => {
          const now = await page.evaluate(() => {
            const box = (e) => e.getBoundingClientRect();
            const head = (name) => {
              const cell = [...document.querySelectorAll('.a-table__head [role="columnheader"]')].find((h) => h.textContent === name);
              const range = document.createRange();
              range.selectNodeContents(cell);
              return range.getBoundingClientRect();
            };
            const line = document.querySelector('[role="img"][aria-label="30 days of breathing app"]');
            const drawn = [...line.querySelectorAll('path')].map(box);
            return { results: head('Results').right, days: [head('30 days').left, head('30 days').right], drawn: [Math.min(...drawn.map((r) => r.left)), Math.max(...drawn.map((r) => r.right))] };
          });
          const settled = last !== null && JSON.stringify(now) === JSON.stringify(last);
          last = now;
          return settled ? now : null;
        }, Boolean, { every_ms: 100 });
        const [left, right] = at.days;
        expect(left - at.results >= 16, `at ${width} px “30 days” starts ${Math.round(left - at.results)} px after “Results”`);
        expect(right > at.drawn[0] && left < at.drawn[1], `at ${width} px “30 days” spans ${Math.round(left)}–${Math.round(right)}, its lines ${Math.round(at.drawn[0])}–${Math.round(at.drawn[1])}`);
        await shot(`2-heads-${width}`);
      }
    },
  },
];

