import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { boot_answer, mount_screen } from '../test_mount';
import { toast_store } from '../../kit/Toasts';
import { SettingsScreen } from './SettingsScreen';
import { recorded, recorded_answer, recorded_with } from '../../test/recorded';
import { choose_play_route, consent_covers, consent_phrase, coverage_hint, progress_squares, split_proxy_password, squares_hint, today_hint } from './checking_model';

afterEach(() => {
  delete window.__velmora;
  toast_store.setState({ toasts: [] });
});

const toasts = () => toast_store.getState().toasts.map((t) => t.text);

describe('checking rules', () => {
  it.each([
    // total, done → per square, squares, full, in progress
    [560, 0, 2, 280, 0, 0],
    [281, 0, 2, 141, 0, 0],
    [280, 10, 1, 280, 10, 10],
    [281, 5, 2, 141, 2, 2],
    [281, 280, 2, 141, 140, 140],
    [281, 281, 2, 141, 141, null],
    [3, 3, 1, 3, 3, null],
    [0, 0, 1, 0, 0, null],
  ])('%i searches, %i done: %i a square, %i squares', (total, done, per, count, full, current) => {
    expect(progress_squares(total, done)).toEqual({ per, count, full, current });
  });

  it('the squares hint names one keyword in one country only for one search a square', () => {
    expect(squares_hint(1)).toBe('One square is one keyword in one country.');
    expect(squares_hint(2)).toBe('One square is 2 searches.');
  });

  it.each([
    ['pt-BR', 'Dou permissão'],
    ['en-GB', 'I give permission'],
    ['DE', 'Ich stimme zu'],
    ['nb-NO', 'Jeg gir tillatelse'],
    ['xx', 'I give permission'],
    ['', 'I give permission'],
    [undefined, 'I give permission'],
  ])('the consent phrase for %j is %s', (lang, phrase) => {
    expect(consent_phrase(lang)).toBe(phrase);
  });

  it.each([
    [null, 'notice', false],
    [{ kind: 'notice' }, 'notice', true],
    [{ kind: 'notice' }, 'own', false],
    [{ kind: 'own' }, 'notice', true],
    [{ kind: 'own' }, 'own', true],
    [{ kind: 'other' }, 'notice', false],
  ] as const)('consent %j covers %s: %s', (stored, need, covers) => {
    expect(consent_covers(stored, need)).toBe(covers);
  });

  it.each([
    ['off', false, null, { save: 'off' }],
    ['off', true, null, { save: 'off' }],
    ['proxy', false, { kind: 'own' }, { proxy: 'proxy' }],
    ['proxy_then_own', false, null, { proxy: 'proxy_then_own' }],
    ['proxy', true, null, { consent: 'proxy', kind: 'notice' }],
    ['proxy', true, { kind: 'notice' }, { save: 'proxy' }],
    ['proxy_then_own', true, { kind: 'notice' }, { consent: 'proxy_then_own', kind: 'own' }],
    ['own', false, null, { consent: 'own', kind: 'own' }],
    ['own', false, { kind: 'notice' }, { consent: 'own', kind: 'own' }],
    ['own', false, { kind: 'own' }, { save: 'own' }],
    ['proxy_then_own', true, { kind: 'own' }, { save: 'proxy_then_own' }],
  ] as const)('choosing %s (proxy %s, consent %j)', (route, hasProxy, consent, step) => {
    expect(choose_play_route(route, hasProxy, consent)).toEqual(step);
  });

  it.each([
    ['http://ann:secret@proxy.example:8080', 'http://ann@proxy.example:8080', 'secret'],
    ['  https://ann:p%40ss%3Aw@host:3128/ ', 'https://ann@host:3128/', 'p@ss:w'],
    ['http://:only@host:1', 'http://host:1', 'only'],
    ['http://ann@host:1', 'http://ann@host:1', null],
    ['http://ann:@host:1', 'http://ann@host:1', null],
    ['http://host:8080', 'http://host:8080', null],
    ['host:8080', 'host:8080', null],
    ['http://ann:bad%zz@host:1', 'http://ann@host:1', 'bad%zz'],
    ['http://ann:p@ss@host:1/x@y', 'http://ann@host:1/x@y', 'p@ss'],
    ['http://host:1/a:b@c', 'http://host:1/a:b@c', null],
  ])('a typed %j keeps %j and moves the password %j out', (typed, address, password) => {
    expect(split_proxy_password(typed)).toEqual({ address, password });
  });

  const at = new Date(2026, 11, 4, 14, 20).getTime() / 1000;
  it.each([
    [recorded_with('status', { paused: true, online: false, left: 100, progress: { total: 9, done: 1, running: true, finished: null } }), 'Paused'],
    [recorded_with('status', { paused: false, online: false, left: 100, progress: { total: 9, done: 1, running: true, finished: null } }), 'Waiting for internet'],
    [recorded_with('status', { paused: false, online: true, left: 20, progress: { total: 9, done: 1, running: true, finished: null } }), 'Less than a minute left'],
    [recorded_with('status', { paused: false, online: true, left: 720, progress: { total: 9, done: 1, running: true, finished: null } }), 'About 12 min left'],
    [recorded_with('status', { paused: false, online: true, left: 7200, progress: { total: 9, done: 1, running: true, finished: null } }), 'About 2 hours left'],
    [recorded_with('status', { paused: false, online: true, left: 0, progress: { total: 9, done: 9, running: false, finished: at } }), 'Finished at 14:20'],
    [recorded_with('status', { paused: false, online: true, left: 0, progress: { total: 0, done: 0, running: false, finished: null, waitingPages: 0 } }), 'Nothing to check yet'],
    // The engine's status while the tracked data's store pages are still read (done 5 of 5, the run open).
    [
      recorded_with('status', { paused: false, online: true, left: 15, progress: { done: 5, failed: 0, finished: null, running: true, shared: 0, started: 1797707468, total: 5, waitingPages: 4 } }),
      'Keywords done, 4 store pages to read',
    ],
    [recorded_with('status', { paused: false, online: true, left: 0, progress: { done: 5, failed: 0, finished: null, running: true, shared: 0, started: 1797707468, total: 5, waitingPages: 0 } }), 'Keywords done, finishing the round'],
  ])('today reads %#', (status, hint) => {
    expect(today_hint(status)).toBe(hint);
  });

  it('a full round: nothing for no searches; the count and the time at the pace', () => {
    expect(coverage_hint({ searches: 0, perMinute: 10 })).toBeNull();
    expect(coverage_hint(undefined)).toBeNull();
    expect(coverage_hint({ searches: 1, perMinute: 10 })).toBe('A full round is 1 search, less than a minute if none of them is shared.');
    expect(coverage_hint({ searches: 1200, perMinute: 10 })).toBe('A full round is 1,200 searches, about 2 hours if none of them is shared.');
  });
});

type Answer = (m: string, a: Record<string, unknown>) => unknown;

function show(settings: Record<string, unknown>, answer: Answer = () => null, status: Record<string, unknown> = {}) {
  const base: Answer = (m, a) => {
    const own = answer(m, a);
    if (own !== undefined && own !== null) return own;
    if (m === 'checks.failed') return [];
    if (m === 'checks.coverage') return { searches: 0, perMinute: 10, left: 0 };
    if (m === 'status') return boot.status;
    return recorded_answer(m);
  };
  const boot = boot_answer([], {
    settings: { onboarded: true, appsEvery: 1, rivalsEvery: 7, ideasEvery: 2, checkAt: '07:00', playRanks: 'off', playConsent: null, playProxy: null, ...settings } as never,
    status: recorded_with('status', { paused: false, online: true, left: 0, progress: { total: 0, done: 0, running: false, finished: null } }, status),
  });
  return mount_screen(SettingsScreen, { boot, answer: base, path: '/settings/checking', route: '/settings/$page' });
}

async function pick(select: RegExp, option: string) {
  fireEvent.click(await screen.findByRole('button', { name: select }));
  fireEvent.click(await screen.findByRole('option', { name: option }));
}

describe('checking page', () => {
  it('shows the stored choices; an interval or time off the list shows "Choose"', async () => {
    show({ appsEvery: 5, checkAt: '07:30', rivalsEvery: 7 });
    expect(await screen.findByRole('button', { name: 'How often my apps are checked: Choose' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'At what time: Choose' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'How often competitors are checked: Once a week' })).toBeTruthy();
    expect(screen.getByText('If the computer was off at 07:30, start when it wakes')).toBeTruthy();
  });

  it('an interval is saved as a number', async () => {
    const { calls } = show({});
    await pick(/^How often ideas are checked/, 'Once a week');
    await waitFor(() => expect(calls.find((c) => c.method === 'settings.set')?.args).toEqual({ ideasEvery: 7 }));
  });

  it('today: squares of two searches, the one in progress, pause and check all', async () => {
    const { calls, view } = show({}, (m) => (m === 'pause' ? recorded_with('pause', { paused: true }) : null), { left: 720, progress: { total: 560, done: 9, finished: null } });
    await screen.findByText('9 of 560');
    expect(screen.getByText('About 12 min left')).toBeTruthy();
    expect(view.container.querySelectorAll('.s-square')).toHaveLength(280);
    expect(view.container.querySelectorAll('.s-square--full')).toHaveLength(4);
    expect(view.container.querySelectorAll('.s-square--now')).toHaveLength(1);
    expect(screen.getByText('One square is 2 searches.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'pause')?.args).toEqual({ on: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Check everything now' }));
    await waitFor(() => expect(toasts()).toContain('Everything will be checked again'));
  });

  it('paused shows Continue, which turns the pause off', async () => {
    const { calls } = show({}, (m) => (m === 'pause' ? recorded_with('pause', { paused: false }) : null), { paused: true, progress: { total: 3, done: 1, finished: null } });
    fireEvent.click(await screen.findByRole('button', { name: 'Continue' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'pause')?.args).toEqual({ on: false }));
  });

  it.each([
    [1, 'Try it again', 1],
    [2, 'Try them again', 2],
    [60, 'Try them again', 50],
  ])('%i failed checks: "%s", %i rows, all retried', async (n, label, rows) => {
    const failed = Array.from({ length: n }, (_, i) => ({ ...recorded('checks.failed one')[0], queryId: i + 1, text: `word ${i + 1}`, country: 'de', at: 1_700_000_000, reason: 'The store did not answer.', hasOld: i === 0 }));
    const { calls } = show({}, (m) => (m === 'checks.failed' ? failed : null));
    const group = await screen.findByRole('region', { name: 'Could not be checked' });
    expect(within(group).getAllByText(/^word \d+$/)).toHaveLength(rows);
    expect(within(group).getByText('Germany, The store did not answer. Showing the last good result.')).toBeTruthy();
    fireEvent.click(within(group).getByRole('button', { name: label }));
    await waitFor(() => expect(calls.find((c) => c.method === 'check.queries')?.args).toEqual({ ids: failed.map((f) => f.queryId) }));
    await waitFor(() => expect(toasts()).toContain('They are back in the queue'));
  });

  it('choosing "Off" saves at once and never asks', async () => {
    const { calls } = show({ playRanks: 'own', playConsent: { kind: 'own' } });
    await pick(/^Google Play ranks:/, 'Off');
    await waitFor(() => expect(calls.find((c) => c.method === 'settings.set')?.args).toEqual({ playRanks: 'off' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('only through my proxy without a proxy: the proxy dialog, then consent for "notice", then the route', async () => {
    const { calls } = show({}, (m) => (m === 'play.proxy' ? recorded_with('play.proxy', { playProxy: 'http://ann@proxy.example:8080' }) : null));
    await pick(/^Google Play ranks:/, 'Only through my proxy');
    const dialog = await screen.findByRole('dialog', { name: 'Your proxy' });
    expect(calls.some((c) => c.method === 'settings.set')).toBe(false);
    const address = within(dialog).getByLabelText<HTMLInputElement>('Address');
    expect(address.placeholder).toBe('http://user@host:port');
    fireEvent.change(address, { target: { value: 'http://ann:s3cret@proxy.example:8080' } });
    fireEvent.blur(address);
    expect(address.value).toBe('http://ann@proxy.example:8080');
    expect((within(dialog).getByLabelText<HTMLInputElement>('Password')).value).toBe('s3cret');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Check and save' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'play.proxy')?.args).toEqual({ address: 'http://ann@proxy.example:8080', password: 's3cret' }));
    expect(toasts()).toContain('The proxy answered and is saved');
    const consent = await screen.findByRole('dialog', { name: 'Google Play ranks through your proxy' });
    fireEvent.click(within(consent).getByRole('button', { name: 'I give permission' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'play.consent')?.args).toEqual({ kind: 'notice' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'settings.set')?.args).toEqual({ playRanks: 'proxy' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('a stored "own" consent lets any route be chosen at once; a stored "notice" still asks before "own"', async () => {
    const first = show({ playConsent: { kind: 'own' }, playProxy: 'http://host:1' });
    await pick(/^Google Play ranks:/, 'My proxy, then my own address');
    await waitFor(() => expect(first.calls.find((c) => c.method === 'settings.set')?.args).toEqual({ playRanks: 'proxy_then_own' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    first.view.unmount();

    const second = show({ playConsent: { kind: 'notice' }, playProxy: 'http://host:1' });
    await pick(/^Google Play ranks:/, 'From my own address');
    const dialog = await screen.findByRole('dialog', { name: 'Google Play ranks from your own address' });
    expect(within(dialog).getByText('your own internet address').tagName).toBe('B');
    expect(second.calls.some((c) => c.method === 'settings.set')).toBe(false);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Not now' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(second.calls.some((c) => c.method === 'settings.set' || c.method === 'play.consent')).toBe(false);
  });

  it('a refused consent shows nothing, keeps the dialog and the route', async () => {
    const { calls } = show({}, (m) => {
      if (m === 'play.consent') throw { code: 'VALIDATION_FAILED', message: 'No.' };
      return null;
    });
    await pick(/^Google Play ranks:/, 'From my own address');
    const dialog = await screen.findByRole('dialog', { name: 'Google Play ranks from your own address' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'I give permission' }));
    await waitFor(() => expect(calls.some((c) => c.method === 'play.consent')).toBe(true));
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.getByRole('dialog', { name: 'Google Play ranks from your own address' })).toBeTruthy();
    expect(toasts()).toEqual([]);
    expect(calls.some((c) => c.method === 'settings.set')).toBe(false);
  });

  it('a browser in Portuguese shows its phrase with the English one under it', async () => {
    const was = Object.getOwnPropertyDescriptor(Navigator.prototype, 'language');
    Object.defineProperty(navigator, 'language', { value: 'pt-BR', configurable: true });
    try {
      show({});
      await pick(/^Google Play ranks:/, 'From my own address');
      const dialog = await screen.findByRole('dialog', { name: 'Google Play ranks from your own address' });
      expect(within(dialog).getByRole('button', { name: 'Dou permissão' })).toBeTruthy();
      expect(within(dialog).getByText('I give permission')).toBeTruthy();
    } finally {
      delete (navigator as { language?: string }).language;
      if (was) expect(navigator.language).toBe('en-US');
    }
  });

  it('the proxy dialog: stored address without its password, a refusal under the field, remove', async () => {
    let refuse = true;
    const { calls } = show({ playProxy: 'http://ann@proxy.example:8080', playRanks: 'proxy' }, (m, a) => {
      if (m === 'play.proxy' && a.address && refuse) throw { code: 'VALIDATION_FAILED', message: 'The proxy did not answer.' };
      if (m === 'play.proxy') return recorded('play.proxy');
      return null;
    });
    expect(await screen.findByText(/^ann@proxy\.example:8080\. Your data stays on this computer/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Change' }));
    const dialog = await screen.findByRole('dialog', { name: 'Your proxy' });
    const address = within(dialog).getByLabelText<HTMLInputElement>('Address');
    const password = within(dialog).getByLabelText<HTMLInputElement>('Password');
    expect(address.value).toBe('http://ann@proxy.example:8080');
    expect(password.value).toBe('');
    expect(password.placeholder).toBe('Unchanged');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Check and save' }));
    await waitFor(() => expect(within(dialog).getByRole('alert').textContent).toBe('The proxy did not answer.'));
    // The empty password field sends null, so the stored password stays.
    expect(calls.find((c) => c.method === 'play.proxy')?.args).toEqual({ address: 'http://ann@proxy.example:8080', password: null });
    expect(toast_store.getState().toasts.find((t) => t.text === 'The proxy did not answer.')?.tone).toBe('danger');
    expect(screen.getByRole('dialog', { name: 'Your proxy' })).toBeTruthy();
    fireEvent.change(address, { target: { value: '   ' } });
    expect((within(dialog).getByRole<HTMLButtonElement>('button', { name: 'Check and save' })).disabled).toBe(true);
    refuse = false;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(toasts()).toContain('The proxy is removed'));
    expect(calls.filter((c) => c.method === 'play.proxy').at(-1)?.args).toEqual({ address: '', password: null });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('a password written into the address is never sent inside it', async () => {
    const { calls } = show({ playRanks: 'proxy', playProxy: 'http://host:1' }, (m) => (m === 'play.proxy' ? recorded_with('play.proxy', { playProxy: 'http://bo@h:2' }) : null));
    fireEvent.click(await screen.findByRole('button', { name: 'Change' }));
    const dialog = await screen.findByRole('dialog', { name: 'Your proxy' });
    fireEvent.change(within(dialog).getByLabelText('Address'), { target: { value: 'http://bo:typed@h:2' } });
    fireEvent.change(within(dialog).getByLabelText('Password'), { target: { value: 'field' } });
    fireEvent.submit(within(dialog).getByLabelText('Address').closest('form')!);
    await waitFor(() => expect(calls.find((c) => c.method === 'play.proxy')?.args).toEqual({ address: 'http://bo@h:2', password: 'field' }));
    // The same route as stored: a changed proxy asks nothing more.
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});
