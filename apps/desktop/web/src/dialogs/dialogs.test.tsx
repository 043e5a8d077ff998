import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { WordsInput, add_words } from './WordsInput';
import { added_toast, assign_role, role_of, searches_line, type Columns } from './keyword_dialogs';
import { name_and_tagline, product_add_args } from './app_dialogs';
import { finder_query, finder_searches, pick_one_per_store, type Hit } from './AppFinder';
import { KeepRunningAsk, NotificationsAsk, crash_text, should_ask_notifications } from './asks';
import { boot_answer, mount_screen } from '../screens/test_mount';
import { DialogHost } from './DialogHost';
import { close_dialog, open_dialog } from '../frame/dialog_store';
import { act } from 'react';
import type { Status } from '../frame/answer_schemas';
import { store_app } from '../test/products';
import { recorded, recorded_with } from '../test/recorded';

function Words({ onChange }: { onChange?: (w: string[]) => void }) {
  const [w, setW] = useState<string[]>(['Habit']);
  return (
    <WordsInput
      words={w}
      label="Keywords"
      onChange={(x) => {
        setW(x);
        onChange?.(x);
      }}
    />
  );
}

describe('WordsInput', () => {
  it('pasting words separated by a comma and a semicolon gives a chip each', () => {
    render(<Words />);
    const input = screen.getByLabelText('Keywords');
    fireEvent.paste(input, { clipboardData: { getData: () => 'sleep timer,  calm   sounds ;breathing' } });
    expect(screen.getByRole('button', { name: 'Remove sleep timer' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Remove calm sounds' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Remove breathing' })).toBeTruthy();
  });
  it('a word that differs from a chosen one only in case adds nothing; the earlier spelling stays', () => {
    const onChange = vi.fn();
    render(<Words onChange={onChange} />);
    const input = screen.getByLabelText('Keywords');
    fireEvent.change(input, { target: { value: 'HABIT' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Remove Habit' })).toBeTruthy();
  });
  it('Backspace in the empty field removes the last chip; typing a comma splits', () => {
    render(<Words />);
    const input = screen.getByLabelText('Keywords');
    fireEvent.change(input, { target: { value: 'tea, cof' } });
    expect(screen.getByRole('button', { name: 'Remove tea' })).toBeTruthy();
    expect((input as HTMLInputElement).value).toBe(' cof');
    fireEvent.change(input, { target: { value: '' } });
    fireEvent.keyDown(input, { key: 'Backspace' });
    expect(screen.queryByRole('button', { name: 'Remove tea' })).toBeNull();
  });
  it('splits at line breaks and tabs and collapses inner blanks', () => {
    expect(add_words([], 'a\tb\nc  d\r\n\n')).toEqual(['a', 'b', 'c d']);
  });
});

describe('keyword dialog texts', () => {
  it.each([
    [3 * 2, '6 searches, about a minute'],
    [10 * 2, '20 searches, about 2 minutes'],
    [9, '9 searches, about a minute'],
    [10, '10 searches, about a minute'],
    [11, '11 searches, about 2 minutes'],
    [1, '1 search, about a minute'],
  ])('%d searches read %s', (n, want) => expect(searches_line(n)).toBe(want));
  it.each([
    [[1, 2], [], '2 keywords added'],
    [[1, 2], [3], '2 keywords added, 1 was already there'],
    [[1], [3, 4], '1 keyword added, 2 were already there'],
    [[], [3], 'Those keywords are already in your list'],
  ])('tracked %j and already %j', (t, a, want) => expect(added_toast(t, a)).toBe(want));
});

describe('import column roles', () => {
  const start: Columns = { keyword: 0, country: 1, tags: null, note: null };
  it('giving the second column the keyword role leaves the first on Skip', () => {
    const next = assign_role(start, 1, 'keyword');
    expect(next).toEqual({ keyword: 1, country: null, tags: null, note: null });
    expect(role_of(next, 0)).toBe('skip');
    expect(role_of(next, 1)).toBe('keyword');
  });
  it('Skip clears the column', () => expect(assign_role(start, 1, 'skip')).toEqual({ keyword: 0, country: null, tags: null, note: null }));
});

// A found app as the engine's recorded find answer holds one.
const hit = (id: number, store: 'ios' | 'play', name = 'App ' + id): Hit => ({ ...recorded('find')[0], app: store_app(id, name, { store }) });

describe('app dialogs', () => {
  it('a second App Store pick replaces the first; a Google Play pick stays beside it', () => {
    let picked = pick_one_per_store([], hit(1, 'ios'));
    picked = pick_one_per_store(picked, hit(2, 'play'));
    picked = pick_one_per_store(picked, hit(3, 'ios'));
    expect(picked.map((h) => h.app.id)).toEqual([2, 3]);
    expect(pick_one_per_store(picked, hit(3, 'ios')).map((h) => h.app.id)).toEqual([2]);
  });
  it('a short name, a colon and a longer line become the name and the tagline', () => {
    expect(name_and_tagline('Calmly: Breathe and Sleep Better')).toEqual({ name: 'Calmly', tagline: 'Breathe and Sleep Better' });
    expect(name_and_tagline('Calmly')).toEqual({ name: 'Calmly', tagline: '' });
    expect(product_add_args([hit(2, 'play', 'Calmly – Sleep'), hit(1, 'ios', 'Calmly: Breathe')], 'de')).toEqual({ ios: 1, play: 2, name: 'Calmly', tagline: 'Breathe', countries: ['de'] });
  });
  it('a package name typed for Google Play searches its details page; one character searches nothing', () => {
    expect(finder_query('com.example.app', 'play')).toBe('https://play.google.com/store/apps/details?id=com.example.app');
    expect(finder_query('com.example.app', 'ios')).toBe('com.example.app');
    expect(finder_query('https://x.y/z', 'play')).toBe('https://x.y/z');
    expect(finder_searches('a', 'ios')).toBe(false);
    expect(finder_searches('calm', 'play')).toBe(false);
    expect(finder_searches(finder_query('com.a.b', 'play'), 'play')).toBe(true);
  });
});

describe('asks', () => {
  const s = (p: Partial<Status['progress']>): Status => recorded_with('status', { progress: { total: 4, done: 4, running: false, finished: 1, failed: 0, waitingPages: 0, ...p } });
  it.each([
    [null, s({}), true],
    ['1', s({}), false],
    [null, s({ running: true }), false],
    [null, s({ finished: null }), false],
    [null, s({ done: 0 }), false],
  ])('asked %s', (asked, st, want) => expect(should_ask_notifications(asked, st)).toBe(want));
  it('"Not now" turns off the computer messages of every alert rule the engine keeps, by its name', async () => {
    localStorage.removeItem('velmora-asked');
    const status = s({});
    const boot = boot_answer([], { status });
    const { calls } = mount_screen(() => <NotificationsAsk />, { boot, answer: (m) => (m === 'status' ? status : m === 'settings.set' ? recorded('settings.set') : recorded('boot')) });
    fireEvent.click(await screen.findByRole('button', { name: 'Not now' }));
    await waitFor(() => expect(calls.some((c) => c.method === 'settings.set')).toBe(true));
    const rules = boot.settings.alerts.rules;
    expect(Object.keys(rules).length).toBeGreaterThan(1);
    expect(calls.find((c) => c.method === 'settings.set')?.args).toEqual({ alerts: { rules: Object.fromEntries(Object.entries(rules).map(([id, r]) => [id, { ...r, computer: false }])) } });
    expect(localStorage.getItem('velmora-asked')).toBe('1');
  });
  it('shows the whole crash report', () => {
    expect(crash_text({ message: 'Boom', appVersion: '1.2.0', os: 'Debian 12', stack: 'at x' })).toBe('Boom\n\nVelmora 1.2.0, Debian 12\n\nat x');
    expect(crash_text({ message: 'Boom', appVersion: '1.2.0', os: 'Debian 12' })).toBe('Boom\n\nVelmora 1.2.0, Debian 12');
  });
});

describe('close question', () => {
  it('says where Velmora stays with the words of the system it runs on', () => {
    for (const [platform, where] of [
      ['linux', 'tray'],
      ['macos', 'menu bar'],
    ] as const) {
      window.__velmora = { invoke: async () => null, listen: () => () => {}, platform };
      const { unmount } = render(<KeepRunningAsk />);
      expect(screen.getByText(`The window closes and Velmora stays in the ${where}, so no day is missed.`)).toBeTruthy();
      unmount();
    }
    delete window.__velmora;
  });
});

describe('dialog host', () => {
  it('opens the dialog asked for by name once its file has loaded, and closes it again', async () => {
    localStorage.setItem('velmora-asked', '1');
    const status = recorded_with('status', { progress: { total: 4, done: 4, running: false, finished: 1, failed: 0, waitingPages: 0 } });
    mount_screen(() => <DialogHost />, { boot: boot_answer([], { status }), answer: (m) => (m === 'status' ? status : m === 'crash' ? null : recorded('boot')) });
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => open_dialog({ what: 'close' }));
    expect(await screen.findByText('The window closes and Velmora stays in the tray, so no day is missed.')).toBeTruthy();
    act(() => close_dialog());
    await waitFor(() => expect(screen.queryByText('The window closes and Velmora stays in the tray, so no day is missed.')).toBeNull());
  });
});
