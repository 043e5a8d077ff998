// Browser flows of the settings, alerts and ideas screens against the real engine through
// velmora-devbridge, including one that restarts the bridge on the same data folder.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start_devbridge } from './devbridge.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const text = (page, t) => page.getByText(t, { exact: false }).first();

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

const engine_call = (page, method, args = {}) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);

// A page of its own against another bridge, set up as the harness sets up each flow's page.
async function page_for(browser, target) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, extraHTTPHeaders: { 'accept-encoding': 'identity' } });
  await context.addInitScript(readFileSync(join(here, 'shim.js'), 'utf8').replace('__BRIDGE_BASE__', target.base).replace('__BRIDGE_TOKEN__', target.token));
  await context.addCookies([{ name: 'velmora-token', value: target.token, url: target.base, sameSite: 'Strict' }]);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  return { page, context, errors };
}

async function pick(page, select, option) {
  await page.getByRole('button', { name: select }).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

export const settings_flows = [
  {
    name: 'screen-checking',
    scenario: 'tracked',
    needs: ['boot', 'status', 'checks.failed', 'checks.coverage', 'play.proxy', 'settings.set'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/settings/checking');
      await page.getByRole('heading', { name: 'Checking' }).waitFor();
      await text(page, 'Searches leave from this computer, ten a minute.').waitFor();
      await text(page, 'A full round is').waitFor({ timeout: 20000 });
      await page.locator('.s-square').first().waitFor();
      await page.waitForTimeout(500);
      await shot('1-page');
      await pick(page, /^How often competitors are checked:/, 'Every 2 days');
      await page.getByRole('button', { name: 'How often competitors are checked: Every 2 days' }).waitFor();
      // A proxy route without a proxy asks for the proxy first.
      await pick(page, /^Google Play ranks:/, 'Only through my proxy');
      const dialog = page.getByRole('dialog', { name: 'Your proxy' });
      await dialog.waitFor();
      const address = dialog.getByLabel('Address');
      expect((await address.getAttribute('placeholder')) === 'http://user@host:port', 'the placeholder shows a password form');
      await address.fill('http://ann:s3cret@127.0.0.1:1');
      await dialog.getByLabel('Password').focus();
      expect((await address.inputValue()) === 'http://ann@127.0.0.1:1', 'the address kept its password: ' + (await address.inputValue()));
      await dialog.getByRole('button', { name: 'Check and save' }).click();
      // Nothing answers on port 1: the engine's refusal stays under the field.
      await dialog.getByRole('alert').waitFor({ timeout: 30000 });
      await page.waitForTimeout(300);
      await shot('2-proxy-refused');
      expect((await address.inputValue()) === 'http://ann@127.0.0.1:1', 'the refused address shows a password');
      await dialog.getByRole('button', { name: 'Close' }).click();
      const boot = await engine_call(page, 'boot');
      expect(boot.settings.playRanks === 'off' && !boot.settings.playProxy, 'a refused proxy changed the route: ' + JSON.stringify(boot.settings));
      expect(boot.settings.rivalsEvery === 2, 'the interval was not saved: ' + boot.settings.rivalsEvery);
      // "From my own address" needs consent of its own; given, the route is saved.
      await pick(page, /^Google Play ranks:/, 'From my own address');
      const consent = page.getByRole('dialog', { name: 'Google Play ranks from your own address' });
      await consent.waitFor();
      await page.waitForTimeout(400);
      await shot('3-consent');
      await consent.getByRole('button', { name: 'I give permission' }).click();
      await consent.waitFor({ state: 'detached' });
      await text(page, 'From my own address. About six searches a minute').waitFor();
      const after = await engine_call(page, 'boot');
      expect(after.settings.playRanks === 'own' && after.settings.playConsent?.kind === 'own', 'the consent or route was not kept: ' + JSON.stringify(after.settings));
    },
  },
  {
    name: 'screen-ideas',
    scenario: 'onboarded',
    needs: ['boot', 'product.add', 'keywords.add', 'idea', 'idea.toApp', 'product.rename'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/');
      const made = await engine_call(page, 'product.add', { kind: 'idea', name: 'Nap Coach', tagline: 'Power naps for busy people', countries: ['us', 'de'] });
      await engine_call(page, 'keywords.add', { product: made.id, text: 'nap timer, power nap, sleep sounds', countries: ['us'] });
      await engine_call(page, 'product.add', { kind: 'idea', name: 'Dream Log', countries: ['us'] });
      await page.goto(bridge.base + '/#/ideas');
      await page.getByRole('navigation', { name: 'Ideas' }).waitFor();
      await text(page, '3 keywords, 2 countries').waitFor();
      await page.getByRole('button', { name: 'power nap', exact: true }).waitFor();
      // The fake store answers the searches: the results and the top apps arrive.
      await page.locator('.s-idea-top .a-hovercard__anchor').first().waitFor({ timeout: 30000 });
      await page.waitForTimeout(500);
      await shot('1-idea');
      const notes = page.getByLabel('Notes', { exact: true });
      await notes.fill('Ask the nap forum first.');
      await page.getByRole('button', { name: 'Add keywords' }).first().focus();
      for (let i = 0; i < 40; i++) {
        const lib = await engine_call(page, 'library');
        if (lib.products.find((p) => p.id === made.id)?.note === 'Ask the nap forum first.') break;
        expect(i < 39, 'the note was not saved');
        await page.waitForTimeout(100);
      }
      await page.getByRole('button', { name: 'Dream Log' }).click();
      await text(page, 'Which words would people search?').waitFor();
      await shot('2-empty-idea');
      await page.getByRole('button', { name: /^Nap Coach/ }).click();
      await page.getByRole('button', { name: 'Turn into an app' }).click();
      await page.waitForURL(new RegExp(`#/app/${made.id}/keywords`));
      await text(page, 'Nap Coach is in My apps now').waitFor();
      await shot('3-turned');
    },
  },
];
