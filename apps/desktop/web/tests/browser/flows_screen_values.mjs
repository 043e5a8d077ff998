// Browser flows against the real engine (velmora-devbridge) that hold what a person sees: colours
// that can be read, pictures that did not load, lines that fit.
function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// Rewrites the engine's answers of `method` on their way to the page (for a state the fake store
// cannot reach on demand); the rest of each answer stays the engine's.
export async function rewrite_answers(page, method, change) {
  await page.route('**/engine/call', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.method !== method) return route.continue();
    const res = await route.fetch();
    const answer = await res.json();
    await route.fulfill({ response: res, json: change(answer) });
  });
}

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
];
