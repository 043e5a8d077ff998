// Browser flows against the real engine (velmora-devbridge) that hold what a person sees: colours
// that can be read, pictures that did not load, lines that fit.
import { until, open_afresh } from './waits.mjs';

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// Rewrites the engine's answers of `method` on their way to the page (for a state the fake store
// cannot reach on demand); the rest of each answer stays the engine's.
export async function rewrite_answers(page, method, change) {
  await page.route('**/engine/call', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.method !== method) return route.fallback();
    const res = await route.fetch();
    const answer = await res.json();
    await route.fulfill({ response: res, json: change(answer) });
  });
}

// Lets the engine's answers through unchanged again. An answer being rewritten is let finish
// first: unrouted in the middle, it would have been sent on already and its rewrite refused.
export const stop_rewriting = (page) => page.unrouteAll({ behavior: 'wait' });

// The contrast of two CSS colours (rgb or rgba over white), after WCAG.
function contrast(fg, bg) {
  const parse = (c) => c.match(/[\d.]+/g).map(Number);
  const lum = ([r, g, b]) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const [a, b] = [lum(parse(fg)), lum(parse(bg))].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

export const screen_value_flows = [
  {
    // The overview's lists of moves fit their column at the window's smallest and at its default
    // size: nothing is drawn over the side panel, and a name takes one line, cut with "…".
    name: 'engine-overview-moves',
    scenario: 'tracked',
    needs: ['boot', 'library', 'overview'],
    body: async (page, shot, bridge) => {
      const mid = 'Calmly: Breathe, Sleep and Focus, Every Day'; // 42 characters
      const long = 'Calmly: Breathe and Sleep with guided breathing, sleep sounds, bedtime stories, focus music and a gentle alarm for calmer nights';
      await rewrite_answers(page, 'library', (lib) => ({ ...lib, products: [{ ...lib.products[0], name: mid }, { ...lib.products[0], id: 990, name: long, keywords: 0 }, ...lib.products.slice(1)] }));
      await rewrite_answers(page, 'overview', (o) => {
        const move = (i, product, text, before, now) => ({ trackedId: 9000 + i, productId: product, queryId: 9000 + i, text, country: i % 2 ? 'us' : 'fr', before, now, change: before === null || now === null ? null : before - now, trend: Array.from({ length: 30 }, (_, d) => (d % 7 === 3 ? 0 : 1 + ((d * (i + 3)) % 40))) });
        const p = o.spread[0]?.productId ?? 1;
        return {
          ...o,
          entered: [move(1, p, 'breathing app', 14, 6), move(2, 990, 'sleep timer for deep sleep and calm nights', 22, 9)],
          up: [1, 2, 3, 4, 5, 6, 7].map((i) => move(10 + i, i % 2 ? p : 990, `sleep sounds ${i}`, 40 + i, 20 + i)),
          down: [move(30, 990, 'meditation', 8, 31)],
          leftTop: [move(40, p, 'calm', 7, 15)],
          gone: [move(50, 990, 'white noise machine', 60, null)],
        };
      });
      await page.goto(bridge.base + '/#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      await page.getByRole('region', { name: 'Entered the top 10' }).waitFor();
      await page.getByRole('complementary', { name: 'All numbers' }).getByText('Your keywords').waitFor();
      const wrong = [];
      for (const size of [{ width: 1180, height: 720 }, { width: 1440, height: 900 }]) {
        await page.setViewportSize(size);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
        const found = await page.evaluate(() => {
          const out = [];
          const main = document.querySelector('.d-page__main').getBoundingClientRect();
          const aside = document.querySelector('.d-page__aside').getBoundingClientRect();
          const edge = Math.min(main.right, aside.left);
          const lines = (e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight));
          for (const list of document.querySelectorAll('.s-moves')) {
            for (const part of list.querySelectorAll('.s-moves__head > span, .s-moves__row, .s-moves__row > *, .s-moves__row svg')) {
              const r = part.getBoundingClientRect();
              if (r.right > edge + 1) out.push(`${list.getAttribute('aria-label')}: “${part.textContent || part.getAttribute('aria-label') || part.className.baseVal || part.className}” ends at ${Math.round(r.right)}, past the column's edge at ${Math.round(edge)}`);
            }
            for (const name of list.querySelectorAll('.s-moves__word > b, .s-moves__word > .s-soft'))
              if (name.textContent && lines(name) > 1) out.push(`“${name.textContent}” takes ${lines(name)} lines`);
          }
          // The longest names are cut, not dropped: each shows some of its letters.
          const cut = [...document.querySelectorAll('.s-moves__word > .s-soft')].filter((n) => n.textContent.length > 60);
          if (!cut.length) out.push('no row shows the longest name');
          for (const n of cut) {
            if (!(n.scrollWidth > n.clientWidth)) out.push(`“${n.textContent}” is not cut`);
            if (n.clientWidth < 20) out.push(`“${n.textContent}” shows ${n.clientWidth} px of itself`);
          }
          return out;
        });
        for (const w of found) wrong.push(`at ${size.width} × ${size.height}: ${w}`);
      }
      expect(wrong.length === 0, wrong.slice(0, 12).join('\n       '));
      await shot('1-moves');
      await page.getByRole('button', { name: 'Show 1 more' }).click();
      await page.getByRole('button', { name: 'Show fewer' }).waitFor();
      await shot('2-opened');
    },
  },
  {
    name: 'engine-offline-band',
    scenario: 'onboarded',
    needs: ['boot', 'status'],
    body: async (page, shot, bridge) => {
      // The engine's status as it answers while the store cannot be reached.
      await rewrite_answers(page, 'status', (s) => ({ ...s, online: false }));
      await page.goto(bridge.base + '/#/overview');
      const band = page.locator('.d-band[data-band="offline"]');
      await band.getByText('You are offline').waitFor();
      const button = band.getByRole('button', { name: 'Try now' });
      const colours = await button.evaluate((b) => ({ fg: getComputedStyle(b).color, bg: getComputedStyle(b).backgroundColor }));
      const ratio = contrast(colours.fg, colours.bg);
      expect(ratio >= 4.5, `“Try now” is ${colours.fg} on ${colours.bg} (contrast ${ratio.toFixed(2)})`);
      await shot('1-band');
    },
  },
  {
    name: 'engine-missing-pictures',
    scenario: 'tracked',
    needs: ['boot', 'library', 'keywords', 'keyword.detail'],
    body: async (page, shot, bridge) => {
      // An icon address the store no longer has: the bridge answers it with its error.
      const gone = 'https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/1459999/AppIcon.png/512x512bb.png';
      const status = await page.request.get(bridge.base + '/engine/picture?u=' + encodeURIComponent(gone), { headers: { cookie: 'velmora-token=' + bridge.token } });
      expect(!status.ok(), `the bridge served the missing icon (${status.status()})`);
      await rewrite_answers(page, 'library', (lib) => ({ ...lib, products: lib.products.map((p) => ({ ...p, ios: p.ios && { ...p.ios, icon: gone } })) }));
      await page.goto(bridge.base + '/#/overview');
      const product = (await page.evaluate(() => window.__velmora.invoke('call', { method: 'library', args: {} }))).products[0];
      await page.goto(bridge.base + `/#/app/${product.id}/keywords`);
      await page.getByRole('heading', { level: 1, name: 'Calmly' }).waitFor();
      // The avatars whose picture failed show the initial; once the others have loaded or failed,
      // none shows a picture that did not load.
      const initials = page.locator('.d-side__item .a-avatar--initial, .d-page__icon .a-avatar--initial');
      await until('the sidebar and the header do not show the initial', async () => (await initials.allTextContents()).filter((t) => t === 'C').length, (n) => n >= 2);
      await until('the avatars did not all load or fall back', () => page.evaluate(() => [...document.images].filter((i) => i.classList.contains('a-avatar') && !i.complete).length), (n) => n === 0);
      const broken = await page.evaluate(() => [...document.images].filter((i) => i.complete && i.naturalWidth === 0 && i.classList.contains('a-avatar')).length);
      expect(broken === 0, `${broken} avatars show a picture that did not load`);
      await shot('1-initials');
    },
  },
  {
    name: 'engine-idle-animations',
    scenario: 'tracked',
    needs: ['boot', 'library', 'keywords'],
    body: async (page, shot, bridge) => {
      // The animations still running: each with the class of its element.
      const running = () =>
        page.evaluate(() =>
          document
            .getAnimations()
            .filter((a) => a.playState === 'running')
            .map((a) => `${a.animationName} on .${String(a.effect?.target?.getAttribute?.('class') ?? '').split(' ')[0]}`),
        );
      // The store is kept from answering, so the keywords stay waiting with their placeholders.
      await page.route('**/engine/call', async (route) => {
        const body = route.request().postDataJSON();
        if (body?.method !== 'keywords') return route.continue();
        const res = await route.fetch();
        const answer = await res.json();
        const waiting = { state: 'never_checked' };
        await route.fulfill({ response: res, json: { ...answer, rows: answer.rows.map((r) => ({ ...r, rank: waiting, checkedAt: null, total: null, checking: false, trend: r.trend.map(() => null) })) } });
      });
      await page.goto(bridge.base + '/#/overview');
      const product = (await page.evaluate(() => window.__velmora.invoke('call', { method: 'library', args: {} }))).products[0];
      await page.goto(bridge.base + `/#/app/${product.id}/keywords`);
      await page.getByRole('heading', { level: 1, name: 'Calmly' }).waitFor();
      await page.locator('.a-skeleton').first().waitFor();
      expect((await running()).length > 0, 'the placeholders do not breathe at first');
      await shot('1-waiting');
      await page.waitForTimeout(7000);
      const still = await running();
      expect(still.length === 0, 'animations still run after 7 s: ' + still.join(', '));
      // A hidden window pauses whatever would still move.
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      const paused = await page.evaluate(() => getComputedStyle(document.querySelector('.a-skeleton')).animationPlayState);
      expect(paused === 'paused', 'a hidden window leaves its animations ' + paused);
    },
  },
  {
    // A long table of keywords that wait for their first check (checking is paused): its
    // placeholders breathe together at first, and rows scrolled into view once they have come
    // to rest show theirs at rest too.
    name: 'engine-idle-animations-long-table',
    scenario: 'existing',
    needs: ['boot', 'library', 'keywords', 'keywords.add', 'pause'],
    body: async (page, shot, bridge) => {
      const call = (method, args = {}) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);
      await page.goto(bridge.base + '/');
      await call('settings.set', { onboarded: true });
      await call('pause', { on: true });
      const product = (await call('library')).products[0];
      const words = Array.from({ length: 300 }, (_, i) => `long table ${String(i).padStart(3, '0')}`);
      await call('keywords.add', { product: product.id, text: words.join(', '), countries: ['us'] });
      await open_afresh(page, bridge.base + `/#/app/${product.id}/keywords`);
      await page.locator('.a-table__row .a-skeleton').first().waitFor();
      // How far each running placeholder is into its breaths.
      const phases = () =>
        page.evaluate(() =>
          document
            .getAnimations()
            .filter((a) => a.playState === 'running' && a.animationName === 'a-breathe' && a.effect?.target?.closest('.a-table__row'))
            .map((a) => a.currentTime - a.effect.getTiming().delay),
        );
      const last_row = () => page.evaluate(() => Number(document.querySelector('.a-table__row:last-child').getAttribute('aria-rowindex')));
      // A few rows down: the rows still in view and those that came into view breathe together,
      // also on a page that is slow to draw (a loaded machine): a long task stands between the
      // new rows' render and the frame that shows them.
      await page.waitForTimeout(1000);
      const before = await last_row();
      await page.evaluate(() => {
        const slow = new MutationObserver(() => {
          slow.disconnect();
          for (const end = performance.now() + 150; performance.now() < end; );
        });
        slow.observe(document.querySelector('.a-table__scroll'), { childList: true, subtree: true });
        document.querySelector('.a-table__scroll').scrollTop += 45 * 8;
      });
      await page.waitForFunction((n) => Number(document.querySelector('.a-table__row:last-child')?.getAttribute('aria-rowindex')) > n, before);
      const first = await phases();
      expect(first.length > 20, `only ${first.length} placeholders breathe at first`);
      expect(Math.max(...first) - Math.min(...first) < 50, `the placeholders breathe out of step: ${Math.min(...first)} to ${Math.max(...first)} ms`);
      await page.waitForTimeout(7000);
      const rested = await last_row();
      await page.evaluate(() => (document.querySelector('.a-table__scroll').scrollTop += 45 * 150));
      await page.waitForFunction((n) => Number(document.querySelector('.a-table__row:last-child')?.getAttribute('aria-rowindex')) > n + 100, rested);
      expect((await page.locator('.a-table__row .a-skeleton').count()) > 20, 'the rows scrolled into view show no placeholders');
      const late = await phases();
      expect(late.length === 0, `${late.length} placeholders of rows scrolled into view after 8 s breathe anew`);
      await shot('1-at-rest');
    },
  },
  {
    name: 'engine-idle-welcome',
    scenario: 'fresh',
    needs: ['boot'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      await page.getByText('Real ranks, straight from the App Store').first().waitFor();
      // The tiles come in over 4 s and glow once.
      await page.waitForTimeout(10000);
      const still = await page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName));
      expect(still.length === 0, 'the welcome screen still animates after 10 s: ' + [...new Set(still)].join(', '));
      await shot('1-welcome');
    },
  },
  {
    name: 'engine-layout',
    scenario: 'tracked',
    needs: ['boot', 'library', 'overview', 'status', 'app.charts'],
    body: async (page, shot, bridge) => {
      const wrong = [];
      // The status bar's lines are whole, also with the longest of them: the engine's status once
      // the round is over, the next check tomorrow morning.
      const tomorrow = new Date();
      tomorrow.setDate(tomorrow.getDate() + 1);
      tomorrow.setHours(6, 0, 0, 0);
      await rewrite_answers(page, 'status', (s) => ({ ...s, nextCheck: Math.floor(tomorrow / 1000), progress: { ...s.progress, running: false, finished: Math.floor(Date.now() / 1000), waitingPages: 0, done: s.progress.total } }));
      await page.goto(bridge.base + '/#/overview');
      await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
      await page.getByText('Next check tomorrow, 06:00').first().waitFor();
      const cut = await page.locator('.d-status__first, .d-status__second').evaluateAll((els) => els.filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent));
      if (cut.length) wrong.push('the status bar cuts ' + JSON.stringify(cut));
      await stop_rewriting(page);
      // The overview's store charts: each country on one line, each place under its header. The
      // engine reads Calmly's charts once it has started, later on a loaded machine; the overview
      // shows them once read (at once, or with the refresh the engine's chart event brings).
      const call = (method, args) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);
      await until("the engine did not read Calmly's charts in both countries", () => call('app.charts', { app: 1, countries: ['us', 'fr'], country: 'us', days: 30 }), (got) => got && got.countries.every((c) => c.checked));
      const spots = page.getByRole('region', { name: 'Store charts' });
      if (await spots.waitFor().then(() => true, () => false)) {
        const geometry = await spots.evaluate((el) => {
          const heads = [...el.querySelectorAll('.s-spots__head > span')].map((h) => h.getBoundingClientRect());
          return [...el.querySelectorAll('.s-spots__row')].map((row) => ({
            name: row.querySelector('.d-country').textContent,
            cut: row.querySelector('.d-country span').scrollWidth > row.querySelector('.d-country span').clientWidth + 1,
            lines: Math.round(row.querySelector('.d-country span').getBoundingClientRect().height / parseFloat(getComputedStyle(row.querySelector('.d-country span')).lineHeight || '18')),
            places: [...row.querySelectorAll('.s-num')].map((n, i) => [n.getBoundingClientRect().right, heads[i].right]),
          }));
        });
        // The heads stay on one line each.
        const heads = await spots.locator('.s-spots__head > span').evaluateAll((els) => els.filter((e) => e.getBoundingClientRect().height > 1.5 * parseFloat(getComputedStyle(e).lineHeight)).map((e) => e.textContent));
        if (heads.length) wrong.push('the store charts heads wrap: ' + JSON.stringify(heads));
        for (const g of geometry) {
          if (g.lines > 1 || g.cut) wrong.push(`“${g.name}” ${g.cut ? 'is cut' : 'wraps'} in the store charts`);
          for (const [place, head] of g.places) if (Math.abs(place - head) > 2) wrong.push(`a place of ${g.name} ends at ${place}, its header at ${head}`);
        }
        await spots.scrollIntoViewIfNeeded();
      } else wrong.push('the overview shows no store charts');
      await shot('1-overview');

      // Alerts: the competitors' checkboxes stand under the channels' headings of the apps' table.
      await page.goto(bridge.base + '/#/alerts');
      const ours = page.getByRole('table', { name: 'Your apps' });
      await ours.waitFor();
      const columns = (table) => table.locator('tbody tr').first().locator('td').evaluateAll((tds) => tds.slice(2).map((td) => Math.round(td.getBoundingClientRect().left + td.getBoundingClientRect().width / 2)));
      const a = await columns(ours);
      const b = await columns(page.getByRole('table', { name: 'Competitors' }));
      if (JSON.stringify(a) !== JSON.stringify(b)) wrong.push(`the channel columns stand at ${a} for your apps and ${b} for competitors`);
      await shot('2-alerts');

      // Privacy: each "We never receive" chip on one line.
      await page.goto(bridge.base + '/#/settings/privacy');
      await page.getByText('We never receive').first().waitFor();
      // The lines a chip's words take: the distinct tops of its text's boxes.
      const chips = await page.locator('.d-chip').evaluateAll((els) =>
        els
          .filter((e) => {
            const tops = new Set();
            for (const node of e.childNodes) {
              if (node.nodeType !== Node.TEXT_NODE || !node.textContent.trim()) continue;
              const range = document.createRange();
              range.selectNodeContents(node);
              for (const r of range.getClientRects()) tops.add(Math.round(r.top));
            }
            return tops.size > 1;
          })
          .map((e) => e.textContent.trim()),
      );
      if (chips.length) wrong.push('chips wrap: ' + JSON.stringify(chips));
      await shot('3-privacy');

      // Checking: the opening text keeps its distance from the first row's rule.
      await page.goto(bridge.base + '/#/settings/checking');
      await page.locator('.s-today__count').waitFor();
      const gap = await page.evaluate(() => {
        const intro = document.querySelector('.s-settings h2 + p');
        const row = document.querySelector('.s-settings .s-row');
        return intro && row ? row.getBoundingClientRect().top - intro.getBoundingClientRect().bottom : null;
      });
      if (gap === null || gap < 8) wrong.push(`the checking page's opening text is ${gap} px from the first row`);
      await shot('4-checking');

      // A product name of 200 characters is cut with "…" in the app's header as in the sidebar, on
      // the header's one row, and shown whole on hover.
      const product = (await page.evaluate(() => window.__velmora.invoke('call', { method: 'library', args: {} }))).products[0];
      const header = async () => {
        await open_afresh(page, bridge.base + `/#/app/${product.id}/keywords`);
        const h1 = page.locator('.d-page__head h1');
        await h1.waitFor();
        await page.getByRole('grid').waitFor();
        return page.evaluate(() => {
          const h1 = document.querySelector('.d-page__head h1');
          const shown = h1.querySelector('.d-copytext') ?? h1;
          return { height: document.querySelector('.d-page__head').getBoundingClientRect().height, cut: shown.scrollWidth > shown.clientWidth + 1, ellipsis: getComputedStyle(shown).textOverflow, hover: shown.title };
        });
      };
      const short = await header();
      const long = 'Calmly ' + 'breathe and sleep well '.repeat(9).slice(0, 193);
      await rewrite_answers(page, 'library', (lib) => ({ ...lib, products: lib.products.map((p) => (p.id === product.id ? { ...p, name: long } : p)) }));
      const named = await header();
      await stop_rewriting(page);
      if (named.height > short.height + 1) wrong.push(`a long product name makes the header ${named.height} px high, not ${short.height}`);
      if (!named.cut || named.ellipsis !== 'ellipsis') wrong.push(`a long product name is not cut with “…” in the header (${JSON.stringify(named)})`);
      if (!named.hover.includes(long)) wrong.push(`the header's hover text “${named.hover}” is not the whole name`);
      await shot('5-long-name');
      expect(wrong.length === 0, wrong.join('; '));
    },
  },
];

