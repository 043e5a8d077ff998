import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from '@testing-library/react';
import { make_refresh_scheduler, REFRESH_MAP } from './refresh_map';
import { sized_image_url, picture_url } from './pictures';
import { call_engine, CommandError, listen_engine, shell_api, to_command_error } from './bridge';
import { after_change, report_crash, reset_crash_for_tests, undo_id, make_query_client } from './query';
import { toast_store } from '../kit/Toasts';
import { short_app_label, duration_text, compare_by, with_app_mention, version_lower, store_url, rank_value, popularity_text } from './helpers';
import { product_view_of } from './context';
import { recorded } from '../test/recorded';
import { product as recorded_product, store_app } from '../test/products';

afterEach(() => {
  delete window.__velmora;
  vi.useRealTimers();
});

function fake_host(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const calls: [string, Record<string, unknown>][] = [];
  window.__velmora = {
    invoke: async (cmd, args = {}) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    },
    listen: () => () => {},
  };
  return calls;
}

describe('refresh map', () => {
  it('two events within 900 ms refresh the union of their methods once, 900 ms after the first', () => {
    const timers: { fn: () => void; ms: number }[] = [];
    const refresh = vi.fn();
    const schedule = make_refresh_scheduler(refresh, { set: (fn, ms) => timers.push({ fn, ms }) });
    schedule({ type: 'keyword' });
    schedule({ type: 'library' });
    expect(timers).toHaveLength(1);
    expect(timers[0].ms).toBe(900);
    timers[0].fn();
    expect(refresh).toHaveBeenCalledOnce();
    expect(new Set(refresh.mock.calls[0][0])).toEqual(new Set([...REFRESH_MAP.keyword, ...REFRESH_MAP.library]));
    schedule({ type: 'progress' });
    expect(timers).toHaveLength(2);
  });
  it.each(['go', 'menu', 'ask-close', 'something-new'])('an event of type %s refreshes nothing', (type) => {
    const set = vi.fn();
    make_refresh_scheduler(vi.fn(), { set })({ type });
    expect(set).not.toHaveBeenCalled();
  });
});

describe('picture URLs', () => {
  it.each([
    ['https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/ab/512x512bb.jpg', 40, 2, 'https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/ab/128x128bb.jpg'],
    ['https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/ab/1242x2688bb.png', 100, 1, 'https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/ab/128x277bb.png'],
    ['https://is1-ssl.mzstatic.com/image/thumb/x/400x400.webp', 1000, 3, 'https://is1-ssl.mzstatic.com/image/thumb/x/1290x1290bb.webp'],
    ['https://is1-ssl.mzstatic.com/image/thumb/x/300x600sr-60.jpg', 32, undefined, 'https://is1-ssl.mzstatic.com/image/thumb/x/64x128sr-60.jpg'],
    ['https://play-lh.googleusercontent.com/abc=w240-h480', 100, 1, 'https://play-lh.googleusercontent.com/abc=w128'],
    ['https://play-lh.googleusercontent.com/abc', 60, 1, 'https://play-lh.googleusercontent.com/abc=w64'],
    ['https://example.com/icon/512x512bb.jpg', 40, 2, 'https://example.com/icon/512x512bb.jpg'],
  ])('%s at %d on a %s× screen', (url, size, ratio, want) => expect(sized_image_url(url, size, ratio)).toBe(want));

  it('encodes the address under the picture scheme inside the app, and nothing for an empty URL', () => {
    fake_host(() => null);
    expect(picture_url('')).toBeUndefined();
    expect(picture_url('https://example.com/a b.png')).toBe('picture://localhost/?u=' + encodeURIComponent('https://example.com/a b.png'));
  });
});

describe('call_engine', () => {
  it('uses the invoke and listen that the shell puts on the window', async () => {
    const calls: unknown[] = [];
    Object.assign(window, {
      invoke: async (cmd: string, args: unknown) => (calls.push([cmd, args]), recorded('status')),
      listen: () => Promise.resolve(() => {}),
    });
    try {
      expect(await call_engine('status')).toEqual(recorded('status'));
      expect(calls).toEqual([['call', { method: 'status', args: {} }]]);
    } finally {
      delete window.invoke;
      delete window.listen;
    }
  });
  it('invokes the shell command call with the method and its arguments', async () => {
    const calls = fake_host(() => recorded('library'));
    expect(await call_engine('library')).toEqual(recorded('library'));
    expect(calls).toEqual([['call', { method: 'library', args: {} }]]);
  });
  it.each([
    ['an error object', { code: 'DATA_DAMAGED', message: 'The data file is damaged.', detail: 'page 3' }, 'DATA_DAMAGED', 'The data file is damaged.', 'page 3'],
    ['an error object as JSON text', JSON.stringify({ code: 'NOT_FOUND', message: 'There is no “x”.' }), 'NOT_FOUND', 'There is no “x”.', undefined],
    ['a framework error text', 'invalid args `method` for command `call`', 'INTERNAL', 'That did not work.', 'invalid args `method` for command `call`'],
  ])('turns %s into a CommandError', async (_, failure, code, message, detail) => {
    fake_host(() => {
      throw failure;
    });
    const e = (await call_engine('status').catch((err: unknown) => err)) as CommandError;
    expect(e).toBeInstanceOf(CommandError);
    expect(e).toMatchObject({ code, message, detail });
  });
  it('keeps retryAt from the payload', () => {
    expect(to_command_error({ code: 'RATE_LIMITED', message: 'Later.', retryAt: 1700000000 }).retryAt).toBe(1700000000);
  });
  it('outside the app posts to the bridge and reports an unreadable answer', async () => {
    const fetch = vi.fn(async () => new Response('<html>', { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    const e = (await call_engine('boot').catch((err: unknown) => err)) as CommandError;
    expect(e.message).toBe('The engine does not answer. Start the bridge.');
    expect(fetch).toHaveBeenCalledWith('/engine/call', expect.objectContaining({ method: 'POST', body: JSON.stringify({ method: 'boot', args: {} }) }));
    vi.unstubAllGlobals();
  });
});

describe('shell_api', () => {
  it('saveText sends velmora-saved with the saved path, and nothing when cancelled', async () => {
    let answer: string | null = '/home/me/Downloads/keywords.csv';
    const calls = fake_host(() => answer);
    const seen: string[] = [];
    const on = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener('velmora-saved', on);
    await shell_api.saveText('keywords.csv', 'a,b');
    answer = null;
    await shell_api.saveText('keywords.csv', 'a,b');
    window.removeEventListener('velmora-saved', on);
    expect(calls[0]).toEqual(['save_file', { name: 'keywords.csv', text: 'a,b' }]);
    expect(seen).toEqual(['/home/me/Downloads/keywords.csv']);
  });
  it('closeWindow outside the app stores the answer in the settings', async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify(recorded('settings.set')), { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    await shell_api.closeWindow(true);
    expect(fetch).toHaveBeenCalledWith('/engine/call', expect.objectContaining({ body: JSON.stringify({ method: 'settings.set', args: { keepRunning: true, closeAsked: true } }) }));
    vi.unstubAllGlobals();
  });
});

describe('listen_engine', () => {
  it('unsubscribing before the subscription finished still unsubscribes', async () => {
    const unlisten = vi.fn();
    let resolve: (u: () => void) => void = () => {};
    window.__velmora = { invoke: async () => null, listen: () => new Promise((r) => (resolve = r)) };
    const stop = listen_engine(() => {});
    stop();
    resolve(unlisten);
    await Promise.resolve();
    await Promise.resolve();
    expect(unlisten).toHaveBeenCalledOnce();
  });
  it('hands each payload with a type to the handler', () => {
    let deliver: (p: unknown) => void = () => {};
    window.__velmora = { invoke: async () => null, listen: (_n, h) => ((deliver = h), () => {}) };
    const seen: unknown[] = [];
    listen_engine((e) => seen.push(e.type));
    deliver({ type: 'library' });
    deliver('{"type":"keyword"}');
    deliver({ nothing: true });
    expect(seen).toEqual(['library', 'keyword']);
  });
});

describe('changes', () => {
  it('offers Undo when the answer carries an undo id, unless noUndo is set', () => {
    expect(undo_id({ undo: 7 })).toBe(7);
    expect(undo_id({ undo: 7 }, true)).toBeNull();
    expect(undo_id(null)).toBeNull();
    toast_store.setState({ toasts: [] });
    act(() => after_change({ undo: 7 }, {}, { done: 'Removed', noUndo: true }));
    expect(toast_store.getState().toasts[0]).toMatchObject({ text: 'Removed', action: undefined });
    act(() => after_change({ undo: 7 }, {}, { done: (_a, args: { name?: string }) => `${args.name} removed` }));
    expect(toast_store.getState().toasts[1].action?.label).toBe('Undo');
  });
  it('sends one crash report per page life', async () => {
    reset_crash_for_tests();
    const calls = fake_host(() => null);
    report_crash(new Error('first'));
    report_crash(new Error('second'));
    await Promise.resolve();
    expect(calls.filter(([, a]) => a.method === 'crash.note')).toHaveLength(1);
    expect(calls[0][1].args).toMatchObject({ message: 'first' });
  });
  it('never retries an engine refusal, but retries another failure once', () => {
    const retry = make_query_client().getDefaultOptions().queries!.retry as (n: number, e: Error) => boolean;
    expect(retry(0, new CommandError('VALIDATION_FAILED', 'No.'))).toBe(false);
    expect(retry(0, new Error('network'))).toBe(true);
    expect(retry(1, new Error('network'))).toBe(false);
  });
});

describe('shared helpers', () => {
  it.each([
    ['Calmly: Breathe and Sleep', 'Calmly'],
    ['Sleep Better – Calmly', 'Calmly'],
    ['Habit Tracker | Streaks', 'Streaks'],
    ['Habit Tracker - Daily Goals', 'Habit Tracker'],
    ['Self-Care Pet', 'Self-Care Pet'],
    ['Calm', 'Calm'],
    ['Focus Timer：番茄', 'Focus Timer'],
  ])('short_app_label(%s) is %s', (name, want) => expect(short_app_label(name)).toBe(want));

  it.each([
    [30, 'less than a minute'],
    [60, 'about 1 min'],
    [5399, 'about 90 min'],
    [5400, 'about 2 hours'],
  ])('duration_text(%d) is %s', (s, want) => expect(duration_text(s)).toBe(want));

  it('sorts missing values last in both directions', () => {
    const rows = [{ v: 3 }, { v: null }, { v: 1 }];
    expect(rows.slice().sort(compare_by((r) => r.v, 'asc')).map((r) => r.v)).toEqual([1, 3, null]);
    expect(rows.slice().sort(compare_by((r) => r.v, 'desc')).map((r) => r.v)).toEqual([3, 1, null]);
  });

  it('adds the app mention only when the question does not name Velmora', () => {
    expect(with_app_mention('What changed this week?')).toBe('Using Velmora, what changed this week?');
    expect(with_app_mention('Do ASO work with VELMORA')).toBe('Do ASO work with VELMORA');
  });

  it('compares versions by their first three numbers', () => {
    expect(version_lower('1.2', '1.2.1')).toBe(true);
    expect(version_lower('1.10.0', '1.9.9')).toBe(false);
    expect(version_lower('2.0.0.5', '2.0.0')).toBe(false);
  });

  it('builds store links and reads ranks and popularity', () => {
    expect(store_url({ store: 'ios', key: '123' }, 'de')).toBe('https://apps.apple.com/de/app/id123');
    expect(store_url({ store: 'play', key: 'com.a.b' })).toBe('https://play.google.com/store/apps/details?id=com.a.b&gl=US');
    expect(rank_value({ state: 'failed', last: 8 })).toBe(8);
    expect(rank_value({ state: 'never_checked' })).toBeUndefined();
    expect(popularity_text({ state: 'known', value: 41 })).toBe('41');
    expect(popularity_text({ state: 'none' })).toBe('No Apple data');
  });

  it('shows the stored country and stores only where the product has them', () => {
    const p = recorded_product(3, 'Calmly', { countries: ['de', 'fr'], ios: null, play: store_app(1, 'Calmly', { store: 'play' }) });
    expect(product_view_of(p, { country: 'us', stores: ['ios'] })).toEqual({ country: 'de', stores: ['play'], both: false });
    expect(product_view_of({ ...p, countries: [], play: null }, {})).toEqual({ country: 'us', stores: ['ios'], both: false });
  });
});
