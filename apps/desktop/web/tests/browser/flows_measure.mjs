// Measurements through velmora-devbridge (the real engine with the fake store). Figures are
// printed, not asserted: the machines are shared, and speed goals are measured, not timed tests.
import { open_afresh } from './waits.mjs';
import { scroll_frames, scroll_steps, stats } from './table_measure.mjs';

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

const engine_call = (page, method, args = {}) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);

const ROWS = 5000;

// The engine's answer: the same `keywords` call sent straight to the bridge (no page between).
async function straight_call(bridge, args) {
  const asked = performance.now();
  const res = await fetch(bridge.base + '/engine/call', {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-velmora-token': bridge.token, origin: bridge.base },
    body: JSON.stringify({ method: 'keywords', args }),
  });
  await res.text();
  if (!res.ok) throw new Error(`keywords straight to the bridge: ${res.status}`);
  return performance.now() - asked;
}

// Opens the Keywords tab from the screen shown, as a link in the app does, and times (on the
// page's clock) every "keywords" call of the page from the ask to the answer, the first full
// answer, and the first frame that shows rows after it; the tab's opening is `opened`.
async function open_keywords_timed(page, product, rows) {
  await page.evaluate(
    ([id, rows]) => {
      const host = window.__velmora;
      const invoke = host.__untimed ?? host.invoke.bind(host);
      host.__untimed = invoke;
      window.__measure = { trips: [] };
      host.invoke = async (cmd, args) => {
        const asked = performance.now();
        const answer = await invoke(cmd, args);
        if (cmd === 'call' && args.method === 'keywords' && answer?.rows?.length >= rows) {
          const answered = performance.now();
          window.__measure.trips.push(answered - asked);
          if (window.__measure.answered === undefined) {
            window.__measure.answered = answered;
            window.__measure.bytes = JSON.stringify(answer).length;
          }
        }
        return answer;
      };
      const look = () => {
        if (document.querySelector('.a-table__row')) window.__measure.shown = performance.now();
        else requestAnimationFrame(look);
      };
      window.__measure.opened = performance.now();
      location.hash = `#/app/${id}/keywords`;
      requestAnimationFrame(look);
    },
    [product.id, rows],
  );
  await page.waitForFunction(() => window.__measure.shown !== undefined, null, { timeout: 60000 });
  return page.evaluate(() => window.__measure);
}

export const measure_flows = [
  {
    name: 'measure-keywords-5000',
    scenario: 'existing',
    needs: ['boot', 'library', 'keywords', 'keywords.add', 'pause', 'check.product', 'status'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      await engine_call(page, 'settings.set', { onboarded: true });
      // Checking stays paused, so no finished search refreshes the table while it is measured.
      await engine_call(page, 'pause', { on: true });
      const product = (await engine_call(page, 'library')).products[0];
      const words = Array.from({ length: ROWS }, (_, i) => `bench word ${String(i).padStart(4, '0')}`);
      const added_at = Date.now();
      await engine_call(page, 'keywords.add', { product: product.id, text: words.join(', '), countries: ['us'] });
      const adding = Date.now() - added_at;
      // The app starts anew past the first-run guide, on the overview.
      await open_afresh(page, bridge.base + '/#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();

      const args = { product: product.id, country: 'us', platform: 'iphone' };
      const m = await open_keywords_timed(page, product, ROWS);
      const count = Number(await page.getByRole('grid', { name: /^Keywords of / }).getAttribute('aria-rowcount'));
      expect(count >= ROWS, `the table holds ${count} rows`);
      // Only a screenful of rows is drawn, however tall the page around the table is.
      const drawn = await page.locator('.a-table__row').count();
      expect(drawn < 100, `${drawn} rows are drawn at once`);
      await page.waitForTimeout(500);
      await shot('1-first');

      // A second round trip of the same ask, with the page idle.
      const again = await page.evaluate(async (id) => {
        const t0 = performance.now();
        await window.__velmora.invoke('call', { method: 'keywords', args: { product: id, country: 'us', platform: 'iphone' } });
        return performance.now() - t0;
      }, product.id);

      // Scroll steps as the harness measures the kit's table.
      const steps = await scroll_steps(page);
      const frames = await scroll_frames(page);
      const last = Number(await page.locator('.a-table__row').last().getAttribute('aria-rowindex'));
      expect(last > 500, 'the table did not follow the scroll');
      await shot('2-scrolled');
      // The same frames on the kit's table alone (the measure page), to tell the tab from the machine.
      let bare = null;
      if (bridge.mounts?.['/bench/']) {
        await page.goto(bridge.base + '/bench/');
        await page.getByText('waiting').waitFor();
        await page.evaluate((n) => window.__answer(n), ROWS);
        await page.locator('.a-table__row').first().waitFor();
        bare = stats(await scroll_frames(page));
      }
      // Checking paused: the engine's answer, then the same opening with the engine checking
      // (the app's own "Check now", its searches failing against the fake store meanwhile):
      // the page starts anew on the overview, so the tab has no answer yet.
      const answer_paused = await straight_call(bridge, args);
      await open_afresh(page, bridge.base + '/#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      await engine_call(page, 'pause', { on: false });
      await engine_call(page, 'check.product', { product: product.id });
      const checking = await open_keywords_timed(page, product, ROWS);
      const answer_checking = await straight_call(bridge, args);
      const status = await engine_call(page, 'status');
      expect(status.progress?.running, 'the engine was not checking: ' + JSON.stringify(status));
      await engine_call(page, 'pause', { on: true });
      const s = stats(steps);
      const f = stats(frames);
      const late = frames.filter((g) => g > 20).length;
      const ms = (v) => v.toFixed(1);
      console.log(
        `     keywords tab, ${count.toLocaleString('en-US')} rows (${drawn} drawn) through the devbridge (adding them took ${adding} ms): ` +
          `round trip ${ms(m.trips[0])} ms (${Math.round(m.bytes / 1024)} KiB; again when idle ${ms(again)} ms), ` +
          `first render ${ms(m.shown - m.answered)} ms after the answer (goal 150)`,
      );
      const first_row = (w, answer) => `first row ${ms(w.shown - w.opened)} ms after the opening = ${((w.shown - w.opened) / answer).toFixed(2)}x the engine's answer (${ms(answer)} ms, the same call straight to the bridge; goal 1.5x)`;
      console.log(`     checking paused: ${first_row(m, answer_paused)}; with the engine checking: ${first_row(checking, answer_checking)}`);
      console.log(
        `     scroll steps median ${s.median.toFixed(2)} ms, p95 ${s.p95.toFixed(2)} ms, max ${s.max.toFixed(2)} ms; ` +
          `frames median ${ms(f.median)} ms, p95 ${ms(f.p95)} ms, max ${ms(f.max)} ms, ${late} of ${frames.length} over 20 ms (goal 16)` +
          (bare ? `; the kit's table alone: frames median ${ms(bare.median)} ms, p95 ${ms(bare.p95)} ms` : ''),
      );
    },
  },
];
