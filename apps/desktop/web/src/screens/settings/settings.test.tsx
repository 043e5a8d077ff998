import { afterEach, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { boot_answer, mount_screen } from '../test_mount';
import { recorded, recorded_answer, recorded_with } from '../../test/recorded';
import { toast_store } from '../../kit/Toasts';
import { SettingsScreen } from './SettingsScreen';
import { address_host, client_command, connection_line, keyring_notice, last_client, settings_page, shell_quote, shortcut_keys } from './settings_model';

afterEach(() => {
  delete window.__velmora;
  toast_store.setState({ toasts: [] });
});

describe('settings rules', () => {
  it.each([
    ['claude-code', '/usr/bin/velmora', "claude mcp add --scope user velmora -- '/usr/bin/velmora' --mcp"],
    ['codex', '/usr/bin/velmora', "codex mcp add velmora -- '/usr/bin/velmora' --mcp"],
    ['gemini', '/usr/bin/velmora', "gemini mcp add --scope user velmora '/usr/bin/velmora' --mcp"],
    ['claude-code', '/opt/My "Apps"/velmora', `claude mcp add --scope user velmora -- '/opt/My "Apps"/velmora' --mcp`],
    ['claude-code', "/home/ann/it's/velmora", `claude mcp add --scope user velmora -- '/home/ann/it'\\''s/velmora' --mcp`],
  ])('%s with %j', (client, program, command) => {
    expect(client_command(client, program)).toBe(command);
  });

  it('a quoted path stays literal in a real shell: $, backticks, backslashes and quotes', () => {
    for (const path of ['/home/a$HOME/`id`/x\\y/"q"/velmora', "/tmp/it's here/v", '/plain/velmora']) {
      const out = execFileSync('/bin/sh', ['-c', `printf '%s' ${shell_quote(path)}`], { encoding: 'utf8' });
      expect(out).toBe(path);
    }
  });

  it.each([
    ['http://127.0.0.1:4517/mcp', '127.0.0.1:4517'],
    ['http://localhost:9000', 'localhost:9000'],
  ])('address %s shows host %s', (a, h) => {
    expect(address_host(a)).toBe(h);
  });

  it('connection line: off, starting, and on with the host', () => {
    expect(connection_line(false, 'http://127.0.0.1:1/mcp')).toBe('No app can ask Velmora anything');
    expect(connection_line(true, '')).toBe('Starting');
    expect(connection_line(true, 'http://127.0.0.1:1/mcp')).toBe('Only apps on this computer can reach it, at 127.0.0.1:1');
  });

  it.each([
    ['Claude Desktop', 'claude-code'],
    ['cursor 1.2', 'cursor'],
    ['Zed', undefined],
  ])('last use by %s shows the icon of %s', (name, id) => {
    expect(last_client(name)?.id).toBe(id);
  });

  it('keyring notice: nothing while kept, the prompt while asked, a restart while none keeps them', () => {
    expect(keyring_notice('kept')).toBeNull();
    expect(keyring_notice(undefined)).toBeNull();
    expect(keyring_notice('asking')?.title).toBe('Your keyring asks for its password');
    expect(keyring_notice('none')?.text).toContain('AI clients must be set up again after a restart');
  });

  it('unknown pages fall back to general; shortcuts say Ctrl off the Mac', () => {
    expect(settings_page('unknown')).toBe('general');
    expect(settings_page('ai')).toBe('ai');
    expect(shortcut_keys(['⇧', 'Mod', 'N'], false)).toEqual(['⇧', 'Ctrl', 'N']);
    expect(shortcut_keys(['Mod', 'K'], true)).toEqual(['⌘', 'K']);
  });
});

function show(path: string, answer: (m: string, a: Record<string, unknown>) => unknown = () => null, settings: Record<string, unknown> = {}) {
  return mount_screen(SettingsScreen, { boot: boot_answer([], { settings: { onboarded: true, country: 'us', ...settings } as never }), answer, path, route: '/settings/$page' });
}

describe('settings screen', () => {
  it('/settings/unknown shows the general page with General marked', async () => {
    show('/settings/unknown', (m) => (m === 'deepl' || m === 'ai' ? recorded(m) : null));
    const nav = await screen.findByRole('navigation', { name: 'Settings' });
    expect(within(nav).getByRole('button', { current: 'page' }).textContent).toContain('General');
    expect(screen.getByText('Lives in the tray, next to the clock')).toBeTruthy();
  });

  it('turning keep-running off sends closeAsked with it', async () => {
    const { calls } = show('/settings/general', recorded_answer, { keepRunning: true });
    fireEvent.click(await screen.findByRole('switch', { name: 'Keep running when the window is closed' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'settings.set')?.args).toEqual({ keepRunning: false, closeAsked: true }));
  });

  it('removing the DeepL key sends the empty key and says it is removed', async () => {
    const { calls } = show('/settings/general', (m) => (m === 'deepl' ? recorded_with('deepl', { has: true }) : m === 'deepl.set' || m === 'ai' ? recorded(m) : null));
    fireEvent.click(await screen.findByRole('button', { name: 'Remove key' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'deepl.set')?.args).toEqual({ key: '' }));
    await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toContain('The key is removed'));
  });

  it('a refused save shows the error and the switch returns', async () => {
    show('/settings/privacy', (m) => {
      if (m === 'settings.set') throw { code: 'Refused', message: 'Not now.' };
      return null;
    });
    const sw = await screen.findByRole('switch', { name: 'Crash reports' });
    fireEvent.click(sw);
    await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toContain('Not now.'));
    await waitFor(() => expect(screen.getByRole('switch', { name: 'Crash reports' }).getAttribute('aria-checked')).toBe('false'));
  });

  it('the AI page: starting disables the address; the command copies quote-safe', async () => {
    let copied = '';
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t: string) => void (copied = t) }, configurable: true });
    show('/settings/ai', (m) => (m === 'ai' ? { address: '', token: 'sec', program: '/opt/a$b/velmora', last: null, keyring: 'kept' } : null), { aiOn: true });
    await screen.findByText('Starting');
    expect((screen.getByRole<HTMLButtonElement>('button', { name: 'Copy address' })).disabled).toBe(true);
    const row = screen.getByText('Codex').closest('.s-row')!;
    const button = within(row as HTMLElement).getByRole<HTMLButtonElement>('button', { name: 'Copy command' });
    await waitFor(() => expect(button.disabled).toBe(false));
    fireEvent.click(button);
    await waitFor(() => expect(copied).toBe("codex mcp add velmora -- '/opt/a$b/velmora' --mcp"));
    expect(toast_store.getState().toasts.map((t) => t.text)).toContain('Paste it into the terminal, then start Codex');
    expect(screen.queryByText('No keyring keeps Velmora’s secrets')).toBeNull();
  });

  it('without a keyring the AI page and the general page both say the clients need setting up again', async () => {
    for (const path of ['/settings/ai', '/settings/general']) {
      show(path, (m) => (m === 'ai' ? recorded_with('ai', { keyring: 'none' }) : m === 'deepl' ? recorded('deepl') : null), { aiOn: true });
      const title = await screen.findByText('No keyring keeps Velmora’s secrets');
      expect(title.closest('.a-callout')?.textContent).toContain('AI clients must be set up again after a restart');
      cleanup();
    }
  });

  it('while the keyring asks for its password, the AI page says the connection waits for it', async () => {
    show('/settings/ai', (m) => (m === 'ai' ? recorded_with('ai', { keyring: 'asking', address: null, token: '' }) : null), { aiOn: true });
    const title = await screen.findByText('Your keyring asks for its password');
    expect(title.closest('.a-callout')?.textContent).toContain('The AI connection starts once you have');
  });
});
