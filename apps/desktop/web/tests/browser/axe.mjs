// axe-core in the page of a flow: every screenshot a flow takes is also checked for what a screen
// reader or a keyboard user cannot get past. Serious and critical violations fail the flow.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const source = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// On top of axe's default rules: a control whose visible text is not part of its name (the name a
// person says to a voice control is the one they read).
const RULES = { 'label-content-name-mismatch': { enabled: true } };
const FAILING = new Set(['serious', 'critical']);
// A fade or slide takes a fraction of a second, but begins only once the page has drawn: on a
// loaded machine that can be seconds later. Each try waits this long at most.
const SETTLE_LIMIT_MS = 10_000;
const SETTLE_ROUNDS = 4;

// In the page: waits until what fades or slides in has ended (at most `limit_ms`), then runs axe,
// noting what began to fade or slide in meanwhile. It answers the violations, what still ran
// (`still`) and what began while axe ran (`moved`). Only a single run that moves an element or
// changes how its colours come out counts: a placeholder's breathing or a loader's repeated
// steps leave the page readable as it is.
function check_at_rest({ rules, limit_ms }) {
  const SEEN = new Set(['opacity', 'transform', 'translate', 'color', 'background', 'background-color', 'backgroundColor']);
  const fades = (a) => {
    const timing = a.effect?.getComputedTiming();
    if (!timing || !Number.isFinite(timing.endTime) || timing.iterations !== 1) return false;
    if (a.transitionProperty) return SEEN.has(a.transitionProperty);
    return (a.effect.getKeyframes?.() ?? []).some((k) => Object.keys(k).some((p) => SEEN.has(p)));
  };
  const name = (a) => a.animationName || a.transitionProperty || 'an animation';
  const running = () => document.getAnimations().filter((a) => a.playState !== 'finished' && a.playState !== 'idle' && fades(a));
  const deadline = performance.now() + limit_ms;
  const settle = () => {
    const left = running();
    const wait = deadline - performance.now();
    if (left.length === 0 || wait <= 0) return Promise.resolve(left.map(name));
    return Promise.race([Promise.allSettled(left.map((a) => a.finished)), new Promise((r) => setTimeout(r, wait))]).then(settle);
  };
  return settle().then((still) => {
    // What began meanwhile: those still listed at the end, and those that came and went (seen as
    // their start events).
    const before = new Set(document.getAnimations());
    const moved = [];
    const note = (e) => {
      for (const a of e.target.getAnimations?.() ?? []) if ((a.animationName || a.transitionProperty) === (e.animationName || e.propertyName) && fades(a)) moved.push(name(a));
    };
    document.addEventListener('animationstart', note, true);
    document.addEventListener('transitionrun', note, true);
    const done = () => {
      document.removeEventListener('animationstart', note, true);
      document.removeEventListener('transitionrun', note, true);
    };
    return window.axe.run(document, { rules, resultTypes: ['violations'] }).then(
      (r) => {
        done();
        for (const a of document.getAnimations()) if (!before.has(a) && fades(a)) moved.push(name(a));
        return {
          still,
          moved,
          violations: r.violations.map((v) => ({
            id: v.id,
            impact: v.impact,
            nodes: v.nodes.map((n) => ({ impact: n.impact, target: n.target.join(' '), why: n.failureSummary?.split('\n').slice(1, 2).join(' ').trim() ?? '' })),
          })),
        };
      },
      (e) => {
        done();
        throw e;
      },
    );
  });
}

// What a screen is made of: the window's size, its address without ids and query, and every
// role and class of the kit, the layout and the screens that it shows. A screen made of what an
// earlier check saw at the same size is not checked again (the flows take many pictures of the
// same screens).
const seen = new Set();
async function screen_shape(page) {
  return page.evaluate(() => {
    const parts = new Set();
    for (const e of document.body.querySelectorAll('*')) {
      const role = e.getAttribute('role');
      if (role) parts.add('@' + role);
      for (const c of e.classList) parts.add(c);
    }
    return `${innerWidth}x${innerHeight} ` + location.pathname + location.hash.replace(/\?.*$/, '').replace(/\d+/g, '#') + ' ' + [...parts].sort().join(' ');
  });
}

// The serious and critical violations on the page as it stands, one line each:
// "rule (impact) at selector: what is wrong", or null for a screen already checked. Evaluated from
// outside the page, so the page's content policy does not apply to axe's script.
export async function axe_violations(page) {
  const shape = await screen_shape(page);
  if (seen.has(shape)) return null;
  // Colours are read on a page at rest: axe runs once what fades or slides in has ended, and again
  // should something have begun to fade in while it ran (a dialog that opened meanwhile): colours
  // read mid-fade are not the page's. On a loaded machine either can take seconds.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(source);
  let found;
  for (let round = 1; ; round++) {
    const run = await page.evaluate(check_at_rest, { rules: RULES, limit_ms: SETTLE_LIMIT_MS });
    found = run.violations;
    if (run.still.length === 0 && run.moved.length === 0) break;
    if (round === SETTLE_ROUNDS) {
      const moving = run.still.length ? `${run.still.join(', ')} still ran after ${SETTLE_LIMIT_MS / 1000} s` : `${run.moved.join(', ')} began while axe-core ran`;
      throw new Error(`the page did not come to rest for axe-core in ${SETTLE_ROUNDS} tries (${moving})`);
    }
  }
  seen.add(shape);
  const lines = [];
  for (const v of found)
    for (const n of v.nodes) if (FAILING.has(n.impact ?? v.impact)) lines.push(`${v.id} (${n.impact ?? v.impact}) at ${n.target}: ${n.why}`);
  return lines;
}
