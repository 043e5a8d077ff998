// Browser flows of the app-wide screens (settings, alerts, ideas, support) against the real engine
// through velmora-devbridge, including one that restarts the bridge on the same data folder and
// one that takes the online service off the network.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { start_devbridge } from './devbridge.mjs';
import { STEP_MS, WAIT_S, until, open_afresh } from './waits.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// Where the harness keeps its screenshots, for pages of a flow's own.
const shots = resolve(here, '../../../../../build/web-screens');
const text = (page, t) => page.getByText(t, { exact: false }).first();

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

const engine_call = (page, method, args = {}) => page.evaluate(([m, a]) => window.__velmora.invoke('call', { method: m, args: a }), [method, args]);

// A page of its own against another bridge, set up as the harness sets up each flow's page.
async function page_for(browser, target) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, extraHTTPHeaders: { 'accept-encoding': 'identity' } });
  context.setDefaultTimeout(STEP_MS);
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
    needs: ['boot', 'status', 'checks.failed', 'checks.coverage', 'play.proxy', 'settings.set', 'library', 'keywords', 'check.queries'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/settings/checking');
      await page.getByRole('heading', { name: 'Checking' }).waitFor();
      await text(page, 'Searches leave from this computer, ten a minute.').waitFor();
      await text(page, 'A full round is').waitFor();
      // The newest run need not hold a search: when the searches of the seeded keywords end
      // before the engine plans the day, the day's run has only store pages to read ("0 of 0").
      // Checking everything now puts every search into the open run (or a new one).
      await page.getByRole('button', { name: 'Check everything now' }).click();
      await text(page, 'Everything will be checked again').waitFor();
      // A search made in the last ten minutes is not made again by "Check everything now": when
      // the engine has just searched the seeded keywords, the run still holds none. Their searches
      // are then queued by name, as the retry of failed ones does.
      const status = await engine_call(page, 'status');
      if (!(status.progress?.total > 0)) {
        const library = await engine_call(page, 'library');
        const ids = [];
        for (const p of library.products) ids.push(...(await engine_call(page, 'keywords', { product: p.id })).rows.map((r) => r.queryId));
        expect(ids.length > 0, 'the seeded library holds no keyword');
        await engine_call(page, 'check.queries', { ids });
      }
      await page.locator('.s-square').first().waitFor();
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
      await dialog.getByRole('alert').waitFor();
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
      await open_afresh(page, bridge.base + '/#/ideas');
      await page.getByRole('navigation', { name: 'Ideas' }).waitFor();
      await text(page, '3 keywords, 2 countries').waitFor();
      await page.getByRole('button', { name: 'power nap', exact: true }).waitFor();
      // The fake store answers the searches: the results and the top apps arrive.
      await page.locator('.s-idea-top .a-hovercard__anchor').first().waitFor({ timeout: WAIT_S * 1000 });
      await page.waitForTimeout(500);
      await shot('1-idea');
      const notes = page.getByLabel('Notes', { exact: true });
      await notes.fill('Ask the nap forum first.');
      await page.getByRole('button', { name: 'Add keywords' }).first().focus();
      await until('the note was not saved', async () => (await engine_call(page, 'library')).products.find((p) => p.id === made.id)?.note, (note) => note === 'Ask the nap forum first.');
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
  {
    name: 'screen-email-channel',
    scenario: 'onboarded',
    needs: ['boot', 'channels', 'channel.add', 'channel.confirm'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/alerts');
      await page.getByRole('heading', { level: 1, name: 'Alerts' }).waitFor();
      await page.getByRole('button', { name: 'Connect' }).first().click();
      const dialog = page.getByRole('dialog', { name: 'Alerts by email' });
      await dialog.getByLabel('Your email').fill('ann@example.org');
      await dialog.getByRole('button', { name: 'Send the code' }).click();
      await dialog.getByText('We sent a code to ann@example.org.').waitFor();
      // A wrong code is refused by the service and the dialog stays.
      await dialog.getByLabel('Code').fill('654 321');
      await dialog.getByRole('button', { name: 'Connect' }).click();
      await dialog.getByRole('alert').waitFor();
      await page.waitForTimeout(300);
      await shot('1-wrong-code');
      await dialog.getByLabel('Code').fill(' 123 456 ');
      await dialog.getByRole('button', { name: 'Connect' }).click();
      await text(page, 'Email connected').waitFor();
      await dialog.waitFor({ state: 'detached' });
      await page.getByText('ann@example.org', { exact: true }).waitFor();
      await page.getByRole('group', { name: 'When' }).scrollIntoViewIfNeeded();
      await page.waitForTimeout(300);
      await shot('2-connected');
      const channels = await engine_call(page, 'channels');
      const list = Array.isArray(channels) ? channels : channels.channels ?? channels.list ?? [];
      expect(list.some((c) => c.kind === 'email' && c.confirmed), 'the channel is not confirmed: ' + JSON.stringify(channels));
    },
  },
  {
    name: 'screen-settings-restart',
    scenario: 'onboarded',
    needs: ['boot', 'settings.set'],
    body: async (page, shot, bridge) => {
      // Two bridges one after the other on one data folder of this flow's own.
      const dir = mkdtempSync(join(tmpdir(), 'velmora-restart-'));
      const data = join(dir, 'data');
      const browser = page.context().browser();
      const start = (scenario) => start_devbridge({ binary: bridge.binary, dist: bridge.dist, mounts: bridge.mounts, scenario, data });
      let running = null;
      let open = null;
      try {
        running = await start('onboarded');
        open = await page_for(browser, running);
        let p = open.page;
        await p.goto(running.base + '/#/settings/checking');
        await pick(p, /^How often my apps are checked:/, 'Every 2 days');
        await p.getByRole('button', { name: 'How often my apps are checked: Every 2 days' }).waitFor();
        await pick(p, /^At what time:/, '09:00');
        await p.getByRole('button', { name: 'At what time: 09:00' }).waitFor();
        const battery = p.getByRole('switch', { name: 'Check on battery' });
        const wasBattery = (await battery.getAttribute('aria-checked')) === 'true';
        await battery.click();
        await p.getByRole('switch', { name: 'Check on battery', checked: !wasBattery }).waitFor();
        await p.getByRole('button', { name: 'Privacy' }).click();
        const crash = p.getByRole('switch', { name: 'Crash reports' });
        const wasCrash = (await crash.getAttribute('aria-checked')) === 'true';
        await crash.click();
        await p.getByRole('switch', { name: 'Crash reports', checked: !wasCrash }).waitFor();
        // Each change is saved when the engine answered: wait for the last one.
        await until('the changes were not saved', async () => (await engine_call(p, 'boot')).settings, (s) => s.crashReports === !wasCrash && s.onBattery === !wasBattery);
        await open.context.close();
        open = null;
        await running.close();

        running = await start('fresh');
        open = await page_for(browser, running);
        p = open.page;
        await p.goto(running.base + '/#/settings/checking');
        await p.getByRole('button', { name: 'How often my apps are checked: Every 2 days' }).waitFor();
        await p.getByRole('button', { name: 'At what time: 09:00' }).waitFor();
        await p.getByRole('switch', { name: 'Check on battery', checked: !wasBattery }).waitFor();
        await text(p, 'If the computer was off at 09:00, start when it wakes').waitFor();
        await p.waitForTimeout(300);
        await p.screenshot({ path: join(shots, 'screen-settings-restart-1-after-restart.png') });
        await p.getByRole('button', { name: 'Privacy' }).click();
        await p.getByRole('switch', { name: 'Crash reports', checked: !wasCrash }).waitFor();
        expect(open.errors.length === 0, 'page errors: ' + open.errors.join('; '));
      } finally {
        if (open) await open.context.close();
        if (running) await running.close();
        rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'screen-backup',
    scenario: 'tracked',
    needs: ['boot', 'backups', 'backup.now'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/settings/data');
      await page.getByRole('heading', { name: 'Data and backup' }).waitFor();
      const before = (await engine_call(page, 'backups')).list.map((b) => b.path);
      // The engine's daily backup can be made meanwhile (late on a loaded machine): the one the
      // button made is known by the path the engine answered it with.
      const answered = page.waitForResponse((r) => r.url().endsWith('/engine/call') && r.request().postDataJSON()?.method === 'backup.now');
      await page.getByRole('button', { name: 'Back up now' }).click();
      const made = (await (await answered).json()).path;
      await text(page, 'Backup made').waitFor();
      const after = (await engine_call(page, 'backups')).list.map((b) => b.path);
      expect(after.includes(made), `the backup made (${made}) is not listed: ${JSON.stringify(after)}`);
      expect(before.every((p) => after.includes(p)) && !before.includes(made), `the backups were ${JSON.stringify(before)} and are ${JSON.stringify(after)} after one more`);
      await page.getByRole('button', { name: 'Restore' }).nth(after.length - 1).waitFor();
      await page.waitForTimeout(300);
      await shot('1-backup-listed');
    },
  },
  {
    // A file where the backup folder should be is refused with its name; a folder that is not
    // there yet is stored, and the page shows the folder stored.
    name: 'screen-backup-folder',
    scenario: 'tracked',
    needs: ['boot', 'backups', 'settings.set'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/settings/data');
      await page.getByRole('heading', { name: 'Data and backup' }).waitFor();
      const before = (await engine_call(page, 'backups')).folder;
      await bridge.dialogs(['/proc/version', '/nonexistent/deeper/folder']);
      const change = page.getByRole('button', { name: 'Change' });
      await change.click();
      await text(page, '/proc/version is a file, not a folder').waitFor();
      expect((await engine_call(page, 'backups')).folder === before, 'a file was stored as the backup folder');
      await shot('1-file-refused');
      await change.click();
      await text(page, '/nonexistent/deeper/folder').waitFor();
      const stored = (await engine_call(page, 'backups')).folder;
      expect(stored === '/nonexistent/deeper/folder', `the backup folder is ${stored}`);
      await page.waitForTimeout(300);
      await shot('2-new-folder-shown');
    },
  },
  {
    name: 'screen-support-kept-then-sent',
    scenario: 'onboarded',
    needs: ['boot', 'tickets', 'ticket.new', 'outbox'],
    body: async (page, shot, bridge) => {
      await page.goto(bridge.base + '/#/support/new');
      await page.getByRole('heading', { name: 'How can we help?' }).waitFor();
      await bridge.service_offline(true);
      const message = 'The overview stays empty after the update. Since this morning.';
      await page.getByRole('textbox', { name: 'Your message' }).fill(message);
      await page.getByRole('button', { name: 'Send', exact: true }).click();
      await text(page, 'Saved. It goes out when you are online.').waitFor();
      await text(page, 'One message waits for the internet.').waitFor();
      expect((await engine_call(page, 'outbox')).waiting === 1, 'the message is not kept in the outbox');
      await page.waitForTimeout(300);
      await shot('1-kept');
      // Back online, the outbox sends it by itself on the engine's next pass with the service
      // (one a minute), and the page shows it in the list without being opened again.
      await bridge.service_offline(false);
      await until('the kept message did not go out', () => engine_call(page, 'outbox'), (o) => o.waiting === 0, { limit_s: 150, every_ms: 500 });
      const nav = page.getByRole('navigation', { name: 'Your messages' });
      // The subject is the message's first sentence.
      await nav.getByText('The overview stays empty after the update').waitFor();
      await page.getByText('One message waits for the internet.').waitFor({ state: 'detached' });
      await page.waitForTimeout(300);
      await shot('2-sent');
    },
  },
];
