// Browser flows of the drafts, competitors and discover tabs against the real engine through
// velmora-devbridge.
const text = (page, t) => page.getByText(t, { exact: false }).first();

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

const call = (page, method, args) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);

// Polls the engine until `done` holds for an answer (at most about 20 s).
async function until(page, method, args, done, what) {
  let answer;
  for (let i = 0; i < 80; i++) {
    answer = await call(page, method, args);
    if (done(answer)) return answer;
    await page.waitForTimeout(250);
  }
  throw new Error(`${what}: ${JSON.stringify(answer).slice(0, 400)}`);
}

async function first_product(page, bridge) {
  await page.goto(bridge.base + '/#/overview');
  await page.getByRole('heading', { level: 1, name: 'Overview' }).waitFor();
  const library = await call(page, 'library', {});
  return library.products[0];
}

export const text_and_rival_flows = [
  {
    name: 'draft-subtitle-over-limit',
    scenario: 'tracked',
    needs: ['boot', 'library', 'draft', 'draft.save', 'copy.check', 'page'],
    body: async (page, shot, bridge) => {
      const product = await first_product(page, bridge);
      await page.goto(bridge.base + `/#/app/${product.id}/copy`);
      const subtitle = page.getByLabel('Subtitle', { exact: true });
      await subtitle.waitFor({ timeout: 20000 });
      // A first visit starts from what the store page says.
      for (let i = 0; i < 80 && (await subtitle.inputValue()) === ''; i++) await page.waitForTimeout(250);
      expect((await subtitle.inputValue()) === 'Breathing exercises', 'the subtitle did not start from the store: ' + (await subtitle.inputValue()));
      await text(page, 'Starts with the text in the store.').waitFor();
      await shot('1-from-the-store');
      const long = 'Slow breathing for deeper sleep';
      expect(long.length === 31, 'the typed subtitle is not 31 characters');
      await subtitle.fill(long);
      await text(page, '31 of 30').waitFor();
      expect((await subtitle.getAttribute('aria-invalid')) === 'true', 'a 31-character subtitle is not marked over its limit');
      // The engine's own check agrees on the length.
      const checked = await call(page, 'copy.check', { store: 'ios', fields: { subtitle: long }, tracked: [] });
      expect(checked.fields.find((f) => f.id === 'subtitle')?.length === 31, 'copy.check measured ' + JSON.stringify(checked.fields));
      await shot('2-over');
      const args = { product: product.id, store: 'ios', lang: 'en-US' };
      await until(page, 'draft', args, (a) => a.draft.fields.subtitle === long, 'the typing was not kept');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await until(page, 'draft', args, (a) => a.versions.length === 1, 'Save kept no version');
      await page.getByRole('tab', { name: /^Versions/ }).click();
      await text(page, 'Saved by you').waitFor();
      await page.reload();
      await subtitle.waitFor({ timeout: 20000 });
      for (let i = 0; i < 40 && (await subtitle.inputValue()) !== long; i++) await page.waitForTimeout(250);
      expect((await subtitle.inputValue()) === long, 'the draft did not come back after a reload');
      await text(page, 'Saved ').waitFor();
      expect((await subtitle.getAttribute('aria-invalid')) === 'true', 'the kept draft is not marked over its limit');
      await shot('3-kept');
    },
  },
];
