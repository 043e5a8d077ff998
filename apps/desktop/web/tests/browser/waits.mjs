// How the browser flows wait: for a state, never for a time. A wait fails naming what it waited
// for and what it saw last. Its limit only guards against a hang, so it is generous: a loaded
// machine, or a small one, runs the engine and the page many times slower than a developer's.

// The limit of a wait on the engine's work (the fake store's checks, the online service).
export const WAIT_S = 90;
// The limit of each step of the page (Playwright's own waits: a click, a text that shows).
export const STEP_MS = 60_000;

const shown = (v) => {
  try {
    return (JSON.stringify(v) ?? String(v)).slice(0, 400);
  } catch {
    return String(v);
  }
};

// Asks `probe` again until `done` holds for its answer, which it gives back; at most `limit_s`.
export async function until(what, probe, done = Boolean, { limit_s = WAIT_S, every_ms = 250 } = {}) {
  const end = performance.now() + limit_s * 1000;
  for (;;) {
    const got = await probe();
    if (done(got)) return got;
    if (performance.now() > end) throw new Error(`${what} (waited ${limit_s} s; last seen: ${shown(got)})`);
    await new Promise((r) => setTimeout(r, every_ms));
  }
}

// Opens `url` in a new document. A page's address changed by hand and reloaded races what the
// page still does on its own: one still booting redirects its first address to its first screen,
// and the reload then opens that screen instead. Leaving the page first ends it.
export async function open_afresh(page, url) {
  await page.goto('about:blank');
  await page.goto(url);
}
