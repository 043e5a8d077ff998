// axe-core in the page of a flow: every screenshot a flow takes is also checked for what a screen
// reader or a keyboard user cannot get past. Serious and critical violations fail the flow.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const source = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// On top of axe's default rules: a control whose visible text is not part of its name (the name a
// person says to a voice control is the one they read).
const RULES = { 'label-content-name-mismatch': { enabled: true } };
const FAILING = new Set(['serious', 'critical']);

// What a screen is made of: its address without ids and query, and every role and class of
// the kit, the layout and the screens that it shows. A screen made of what an earlier check saw
// is not checked again (the flows take many pictures of the same screens).
const seen = new Set();
async function screen_shape(page) {
  return page.evaluate(() => {
    const parts = new Set();
    for (const e of document.body.querySelectorAll('*')) {
      const role = e.getAttribute('role');
      if (role) parts.add('@' + role);
      for (const c of e.classList) parts.add(c);
    }
    return location.pathname + location.hash.replace(/\?.*$/, '').replace(/\d+/g, '#') + ' ' + [...parts].sort().join(' ');
  });
}

// The serious and critical violations on the page as it stands, one line each:
// "rule (impact) at selector: what is wrong", or null for a screen already checked. Evaluated from
// outside the page, so the page's content policy does not apply to axe's script.
export async function axe_violations(page) {
  const shape = await screen_shape(page);
  if (seen.has(shape)) return null;
  // Colours are read once what fades or slides in has come to rest (not the endless ones, such as
  // a placeholder's breathing), at most half a second.
  await page.evaluate(() => {
    const ending = document.getAnimations().filter((a) => a.playState === 'running' && Number.isFinite(a.effect?.getComputedTiming().endTime));
    return Promise.race([Promise.allSettled(ending.map((a) => a.finished)), new Promise((r) => setTimeout(r, 500))]);
  });
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(source);
  const found = await page.evaluate(
    (rules) =>
      window.axe.run(document, { rules, resultTypes: ['violations'] }).then((r) =>
        r.violations.map((v) => ({
          id: v.id,
          impact: v.impact,
          nodes: v.nodes.map((n) => ({ impact: n.impact, target: n.target.join(' '), why: n.failureSummary?.split('\n').slice(1, 2).join(' ').trim() ?? '' })),
        })),
      ),
    RULES,
  );
  seen.add(shape);
  const lines = [];
  for (const v of found)
    for (const n of v.nodes) if (FAILING.has(n.impact ?? v.impact)) lines.push(`${v.id} (${n.impact ?? v.impact}) at ${n.target}: ${n.why}`);
  return lines;
}
