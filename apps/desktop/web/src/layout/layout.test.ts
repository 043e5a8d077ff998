import { afterEach, describe, expect, it, vi } from 'vitest';
import { command_product, key_action, history_key, menu_runs, run_command, zoom_step, stored_zoom, type CommandContext } from './commands';
import { status_line } from './status_line';
import { pick_band } from './bands';
import { drop_move } from './Sidebar';
import { saved_toast_text } from './AppLayout';
import { hit_target } from './SearchPalette';
import { dialog_store } from '../frame/dialog_store';
import { ui_store, UI_START } from '../frame/ui_store';
import type { Library, Product, Status } from '../frame/answer_schemas';
import { remember_page, recent_pages } from '../frame/local';
import { checked, recorded_with } from '../test/recorded';
import { product as recorded_product } from '../test/products';

const product = (id: number, kind: Product['kind'] = 'app', extra: Partial<Product> = {}): Product => recorded_product(id, 'App ' + id, { kind, keywords: 0, ios: null, ...extra });

function ctx(lib: Library, routeId?: string) {
  const c = { library: lib, routeId, onAppPage: routeId !== undefined, navigate: vi.fn<(to: string) => void>(), openCountries: vi.fn<() => void>() };
  return c satisfies CommandContext;
}

afterEach(() => {
  dialog_store.setState({ open: null });
  ui_store.setState({ ...UI_START });
});

const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; alt: boolean }> = {}, target: EventTarget | null = document.body) => ({
  key: k,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
  target,
});

describe('shortcuts', () => {
  it.each([
    ['k', {}, { command: 'search' }],
    ['n', {}, { command: 'add-keywords' }],
    ['N', { shift: true }, { command: 'add-app' }],
    ['r', {}, { command: 'refresh' }],
    [',', {}, { command: 'settings' }],
    ['l', {}, { command: 'countries' }],
    ['e', {}, { command: 'export' }],
    [']', {}, { command: 'next' }],
    ['[', {}, { command: 'previous' }],
    ['z', {}, { command: 'undo' }],
    ['3', {}, { command: '/charts' }],
    ['=', {}, { zoom: 1 }],
    ['-', {}, { zoom: -1 }],
    ['0', {}, { zoom: 0 }],
  ])('Ctrl+%s runs %j on Linux', (k, mods, want) => expect(key_action(key(k, { ctrl: true, ...mods }), false)).toEqual(want));

  it('ignores the keys without Ctrl, with Alt, or with Command on Linux', () => {
    expect(key_action(key('k'), false)).toBeNull();
    expect(key_action(key('k', { ctrl: true, alt: true }), false)).toBeNull();
    expect(key_action(key('k', { meta: true }), false)).toBeNull();
    expect(key_action(key('k', { meta: true }), true)).toEqual({ command: 'search' });
  });

  it('Ctrl+Z while typing in a text field does not undo a library change', () => {
    const input = document.createElement('input');
    const area = document.createElement('textarea');
    expect(key_action(key('z', { ctrl: true }, input), false)).toBeNull();
    expect(key_action(key('z', { ctrl: true }, area), false)).toBeNull();
  });

  it('a menu event repeating the shortcut within 600 ms does not run it again', () => {
    expect(menu_runs('search', { name: 'search', at: 1000 }, 1300)).toBe(false);
    expect(menu_runs('search', { name: 'search', at: 1000 }, 1700)).toBe(true);
    expect(menu_runs('search', { name: 'settings', at: 1000 }, 1100)).toBe(true);
    expect(menu_runs('search', null, 0)).toBe(true);
  });

  it('Alt+Left and Alt+Right go back and forward on Linux, not in text fields', () => {
    expect(history_key(key('ArrowLeft', { alt: true }), false)).toBe('back');
    expect(history_key(key('ArrowRight', { alt: true }), false)).toBe('forward');
    expect(history_key(key('ArrowLeft', { alt: true }, document.createElement('input')), false)).toBeNull();
    expect(history_key(key('ArrowLeft', { alt: true, shift: true }), false)).toBeNull();
    expect(history_key(key('ArrowLeft', { meta: true }), true)).toBe('back');
  });

  it('zooms by steps, stays at the ends and returns to 1', () => {
    expect(zoom_step(2, 1)).toBe(2);
    expect(zoom_step(0.8, -1)).toBe(0.8);
    expect(zoom_step(1, 1)).toBe(1.1);
    expect(zoom_step(1.75, 0)).toBe(1);
    localStorage.setItem('velmora-zoom', 'nonsense');
    expect(stored_zoom()).toBe(1);
    localStorage.setItem('velmora-zoom', '1.25');
    expect(stored_zoom()).toBe(1.25);
  });
});

describe('commands', () => {
  it('with no app at all, add-keywords and import open the add-app dialog and next does nothing', () => {
    const c = ctx({ products: [product(1, 'idea')], folders: [] });
    run_command('add-keywords', c);
    expect(dialog_store.getState().open).toEqual({ what: 'add-app' });
    run_command('import', c);
    expect(dialog_store.getState().open).toEqual({ what: 'add-app' });
    run_command('next', c);
    expect(c.navigate).not.toHaveBeenCalled();
  });
  it('acts on the route product, else the last app page, else the first non-idea', () => {
    const lib = { products: [product(1, 'idea'), product(2), product(3)], folders: [] };
    expect(command_product(lib, '3')?.id).toBe(3);
    expect(command_product(lib, undefined)?.id).toBe(2);
    ui_store.getState().set({ lastApp: 3 });
    expect(command_product(lib, undefined)?.id).toBe(3);
    run_command('add-keywords', ctx(lib));
    expect(dialog_store.getState().open).toEqual({ what: 'add-keywords', product: 3 });
  });
  it('next and previous wrap around the non-idea products', () => {
    const lib = { products: [product(1), product(2, 'idea'), product(3)], folders: [] };
    const c = ctx(lib, '3');
    run_command('next', c);
    expect(c.navigate).toHaveBeenLastCalledWith('/app/1/keywords');
    run_command('previous', ctx(lib, '1'));
  });
  it('opens pages and dialogs by name', () => {
    const c = ctx({ products: [], folders: [] });
    run_command('settings', c);
    run_command('support', c);
    run_command('/alerts', c);
    run_command('nothing-like-this', c);
    expect(c.navigate.mock.calls.map((x) => x[0])).toEqual(['/settings/general', '/support/new', '/alerts']);
    run_command('search', c);
    expect(dialog_store.getState().open).toEqual({ what: 'search' });
  });
});

// The engine's recorded status with the test's values.
const status = (over: Partial<Status> = {}, progress: Partial<Status['progress']> = {}): Status =>
  checked('status', recorded_with('status', { paused: false, online: true, onBattery: false, left: 0, broken: [], slowed: [] }, over, { progress: { total: 0, done: 0, running: false, finished: null, failed: 0, waitingPages: 0, ...progress } }));

describe('status line', () => {
  const now = new Date(2026, 5, 15, 10, 0);
  const at = (h: number, m = 0, d = 15) => Math.floor(new Date(2026, 5, d, h, m).getTime() / 1000);
  it.each([
    ['paused with checks left', status({ paused: true, left: 120 }, { total: 10, done: 4 }), ['Paused', '6 checks left']],
    ['paused with nothing left', status({ paused: true, left: 0 }), ['Paused', 'Nothing is checked']],
    ['disk full while checking', status({ diskFull: true, left: 36 }, { total: 6, done: 0, running: true }), ['The disk is full', 'Checks wait for free space']],
    ['offline', status({ online: false }, { total: 3, done: 1 }), ['Waiting for internet', '2 searches left']],
    ['offline, all done', status({ online: false }, { total: 3, done: 3 }), ['Waiting for internet', 'Your lists are here']],
    ['on battery', status({ onBattery: true }, { total: 3, done: 1 }), ['Waiting for power', 'On battery now']],
    ['slowed search', status({ slowed: [{ source: 'search', until: at(11, 30) }] }, { total: 5, done: 4 }), ['Paused until 11:30', '1 search left']],
    ['running', status({ left: 600 }, { total: 20, done: 5, running: true }), ['Scanning 5 of 20', 'About 10 min left']],
    ['pages waiting', status({}, { waitingPages: 3, finished: at(9, 15) }), ['3 store pages to read', 'Keywords done at 09:15']],
    ['all done today', status({ nextCheck: at(18, 5) }), ['Everything is up to date', 'Next check today, 18:05']],
    ['all done, next tomorrow', status({ nextCheck: at(6, 0, 16) }), ['Everything is up to date', 'Next check tomorrow, 06:00']],
  ])('%s', (_, s, want) => expect(status_line(s, now)).toEqual(want));
});

describe('bands', () => {
  const boot = { version: '1.0.0', config: null };
  const now = Date.now();
  it('with a slowed search source and an update ready, the band about slowing down shows', () => {
    const s = status({ slowed: [{ source: 'search', until: Math.floor(now / 1000) + 600 }] });
    expect(pick_band(boot, s, '1.1.0', now)?.id).toBe('slowed');
    expect(pick_band(boot, status(), '1.1.0', now)?.title).toBe('Velmora 1.1.0 is ready');
  });
  it.each([
    ['too old', { version: '1.0.0', config: { minVersion: '1.0.1' } }, status({ online: false }), 'old'],
    ['offline', boot, status({ online: false }), 'offline'],
    ['broken', boot, status({ broken: ['App Store search', 'Charts'] }), 'broken'],
    ['notice', { version: '1.0.0', config: { notice: { title: 'Hello', text: 'News' } } }, status(), 'notice'],
    ['none', boot, status(), undefined],
  ])('%s', (_, b, s, want) => expect(pick_band(b, s, null, now)?.id).toBe(want));
  it('names the broken sources', () => {
    expect(pick_band(boot, status({ broken: ['App Store search', 'Charts'] }), null)?.title).toBe('App Store search and Charts can not be read right now');
  });
});

describe('sidebar and palette', () => {
  it('dropping an app moves it before the target, into a folder, or nowhere onto itself', () => {
    const target = product(2, 'app', { folderId: 9 });
    expect(drop_move('1', { app: target })).toEqual({ id: '1', folder: 9, before: 2 });
    expect(drop_move('2', { app: target })).toBeNull();
    expect(drop_move('1', { folder: { id: 9, name: 'Work' } })).toEqual({ id: '1', folder: 9, before: null });
  });
  it('says where a file was saved with its last two segments', () => {
    expect(saved_toast_text('/home/me/Downloads/keywords.csv')).toBe('Saved to Downloads/keywords.csv');
    expect(saved_toast_text('C:\\Users\\me\\a.csv')).toBe('Saved to me/a.csv');
    expect(saved_toast_text('a.csv')).toBe('Saved to a.csv');
  });
  it.each([
    [{ kind: 'keyword', id: 5, productId: 2 }, '/app/2/keyword/5'],
    [{ kind: 'rival', id: 7, productId: 2 }, '/app/2/rival/7'],
    [{ kind: 'idea', id: 3, productId: 3 }, '/ideas/3'],
    [{ kind: 'note', id: 1, productId: 2 }, '/app/2/summary'],
    [{ kind: 'review', id: 1, productId: 2 }, '/app/2/reviews?q=dark%20mode'],
    [{ kind: 'app', id: 2, productId: 2 }, '/app/2/keywords'],
  ] as const)('a %j hit opens %s', (hit, want) => expect(hit_target({ ...hit, title: 't' } as never, 'dark mode')).toBe(want));
  it('keeps six recent pages, newest first and unique', () => {
    for (let i = 0; i < 8; i++) remember_page({ to: '/p' + i, title: 'P' + i });
    remember_page({ to: '/p3', title: 'again' });
    const list = recent_pages();
    expect(list.map((p) => p.to)).toEqual(['/p3', '/p7', '/p6', '/p5', '/p4', '/p2']);
  });
});
