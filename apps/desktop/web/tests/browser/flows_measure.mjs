// Measurements through velmora-devbridge (the real engine with the fake store). Figures are
// printed, not asserted: the machines are shared, and speed goals are measured, not timed tests.
import { scroll_frames, scroll_steps, stats } from './table_measure.mjs';

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

const engine_call = (page, method, args = {}) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);

const ROWS = 5000;

export const measure_flows = [
  {
    name: 'measure-keywords-5000',
    scenario: 'existing',
    needs: ['boot', 'library', 'keywords', 'keywords.add', 'pause'],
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
      await page.goto(bridge.base + '/#/overview');
      await page.reload();
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();

      // Every "keywords" call of the page is timed from the ask to the answer, and the first
      // frame that shows rows after a full answer is marked.
      await page.evaluate((rows) => {
        const host = window.__velmora;
        const invoke = host.invoke.bind(host);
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
              const look = () => {
                if (document.querySelector('.a-table__row')) window.__measure.shown = performance.now();
                else requestAnimationFrame(look);
              };
              requestAnimationFrame(look);
            }
          }
          return answer;
        };
      }, ROWS);
      await page.evaluate((id) => (location.hash = `#/app/${id}/keywords`), product.id);
      await page.waitForFunction(() => window.__measure.shown !== undefined, null, { timeout: 60000 });
      const m = await page.evaluate(() => window.__measure);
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
      const s = stats(steps);
      const f = stats(frames);
      const late = frames.filter((g) => g > 20).length;
      const ms = (v) => v.toFixed(1);
      console.log(
        `     keywords tab, ${count.toLocaleString('en-US')} rows (${drawn} drawn) through the devbridge (adding them took ${adding} ms): ` +
          `round trip ${ms(m.trips[0])} ms (${Math.round(m.bytes / 1024)} KiB; again when idle ${ms(again)} ms), ` +
          `first render ${ms(m.shown - m.answered)} ms after the answer (goal 150)`,
      );
      console.log(
        `     scroll steps median ${s.median.toFixed(2)} ms, p95 ${s.p95.toFixed(2)} ms, max ${s.max.toFixed(2)} ms; ` +
          `frames median ${ms(f.median)} ms, p95 ${ms(f.p95)} ms, max ${ms(f.max)} ms, ${late} of ${frames.length} over 20 ms (goal 16)` +
          (bare ? `; the kit's table alone: frames median ${ms(bare.median)} ms, p95 ${ms(bare.p95)} ms` : ''),
      );
    },
  },
];
