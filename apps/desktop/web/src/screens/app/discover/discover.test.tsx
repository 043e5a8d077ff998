import { afterEach, describe, expect, it } from 'vitest';
import { give_table_box } from '../../../test/table_box';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { mount_screen, boot_answer, product } from '../../test_mount';
import { ui_store, UI_START } from '../../../frame/ui_store';
import { toast_store } from '../../../kit/Toasts';
import { item_state, make_lookup_queue, type LookupItem } from './lookup_queue';
import { discover_rows, picked_words, picker_place, reason_counts, sort_discover, type DiscoverAnswer, type DiscoverRow } from './discover_rules';
import { DiscoverTab, lookups } from './DiscoverTab';
import { store_app } from '../../../test/products';
import { recorded, recorded_with } from '../../../test/recorded';

give_table_box(600, 1600);

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
  toast_store.setState({ toasts: [] });
  lookups.stop();
});

// A look-up that answers when the test says so.
function held_queue() {
  const pending: { item: LookupItem; done: () => void }[] = [];
  let refreshed = 0;
  const q = make_lookup_queue(
    (item) => new Promise<void>((resolve) => pending.push({ item, done: resolve })),
    () => refreshed++,
  );
  return { q, pending, refreshed: () => refreshed };
}

const it_ = (text: string, country = 'us', platform = 'iphone'): LookupItem => ({ text, country, platform });
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('look-up queue', () => {
  it('leaves the queue unchanged for a word queued twice or one being looked up', async () => {
    const { q, pending } = held_queue();
    q.add([it_('sleep'), it_('calm'), it_('calm')]);
    expect(q.store.getState()).toEqual({ now: it_('sleep'), waiting: [it_('calm')] });
    q.add([it_('sleep'), it_('calm')]);
    expect(q.store.getState()).toEqual({ now: it_('sleep'), waiting: [it_('calm')] });
    // Another country or device is another item.
    q.add([it_('calm', 'de'), it_('calm', 'us', 'ipad')]);
    expect(q.store.getState().waiting).toHaveLength(3);
    expect(pending).toHaveLength(1);
  });

  it('goes through the list one after the other, refreshing after each, and ignores a failure', async () => {
    const seen: string[] = [];
    let refreshed = 0;
    const q = make_lookup_queue(
      async (item) => {
        seen.push(item.text);
        if (item.text === 'bad') throw new Error('refused');
      },
      () => refreshed++,
    );
    q.add([it_('bad'), it_('good')]);
    await waitFor(() => expect(q.store.getState()).toEqual({ now: null, waiting: [] }));
    expect(seen).toEqual(['bad', 'good']);
    expect(refreshed).toBe(2);
  });

  it('stops: the running item finishes and nothing follows it', async () => {
    const { q, pending, refreshed } = held_queue();
    q.add([it_('a'), it_('b'), it_('c')]);
    q.stop();
    expect(q.store.getState()).toEqual({ now: it_('a'), waiting: [] });
    expect(item_state(q.store.getState(), it_('a'))).toBe('now');
    expect(item_state(q.store.getState(), it_('b'))).toBeNull();
    pending[0].done();
    await waitFor(() => expect(q.store.getState().now).toBeNull());
    expect(pending).toHaveLength(1);
    expect(refreshed()).toBe(1);
    // The worker starts again with the next addition.
    q.add([it_('d')]);
    await settle();
    expect(pending.map((p) => p.item.text)).toEqual(['a', 'd']);
  });
});

// A row in the form of the engine's recorded discovery rows, its query numbered by its text.
const query_ids = new Map<string, number>();
const query_of = (text: string) => query_ids.get(text) ?? (query_ids.set(text, query_ids.size + 1), query_ids.size);
const row = (text: string, places: (number | null)[], more: Partial<DiscoverRow> = {}): DiscoverRow => ({ ...recorded('discover').rows[0], text, queryId: query_of(text), popularity: { state: 'waiting' }, difficulty: null, places, why: ['rivals'], ...more });
const answer: DiscoverAnswer = {
  apps: [],
  reading: false,
  rows: [
    row('photo editor', [3, 5], { why: ['rivals', 'text'], popularity: { state: 'known', value: 50 }, difficulty: 20 }),
    row('collage', [0, 9], { why: ['yours'] }),
    row('filters', [4, null], { popularity: { state: 'known', value: 70 } }),
    row('retouch', [2, 1], { why: ['store'], difficulty: 60 }),
  ],
};

describe('discover rows', () => {
  it('keeps with two picked apps only the rows where both have a place above 0', () => {
    expect(discover_rows(answer, { reason: 'all', search: '', apps: [0, 1] }).map((r) => r.text)).toEqual(['photo editor', 'retouch']);
    expect(discover_rows(answer, { reason: 'all', search: '', apps: [1] }).map((r) => r.text)).toEqual(['photo editor', 'collage', 'retouch']);
  });

  it('filters by reason and by the search inside the text, and counts reasons after the app filter', () => {
    expect(discover_rows(answer, { reason: 'text', search: '', apps: [] }).map((r) => r.text)).toEqual(['photo editor']);
    expect(discover_rows(answer, { reason: 'all', search: '  TOUCH ', apps: [] }).map((r) => r.text)).toEqual(['retouch']);
    expect(reason_counts(answer, [0])).toEqual({ all: 3, rivals: 2, yours: 0, text: 1, store: 1 });
  });

  it.each([
    [undefined, ['photo editor', 'collage', 'filters', 'retouch']],
    [{ id: 'popularity', dir: 'desc' }, ['filters', 'photo editor', 'collage', 'retouch']],
    [{ id: 'difficulty', dir: 'asc' }, ['photo editor', 'retouch', 'collage', 'filters']],
    [{ id: 'difficulty', dir: 'desc' }, ['retouch', 'photo editor', 'collage', 'filters']],
    [{ id: 'app-0', dir: 'asc' }, ['retouch', 'photo editor', 'filters', 'collage']],
    [{ id: 'text', dir: 'asc' }, ['collage', 'filters', 'photo editor', 'retouch']],
  ] as const)('sorted by %j', (sort, order) => {
    expect(sort_discover(answer.rows, sort ? { ...sort } : undefined).map((r) => r.text)).toEqual(order);
  });

  it.each([
    ['  Photo Editor!! ', 'photo editor'],
    ['Photo\n  Editor', 'photo editor'],
    ['“sleep”', 'sleep'],
    ['a', null],
    ['!!', null],
    ['x!', null],
    ['Ünï', 'ünï'],
  ])('the selection %j offers %j', (sel, text) => {
    expect(picked_words(sel)).toBe(text);
  });

  it('places the picker under the selection and away from the right edge', () => {
    expect(picker_place({ left: 100, bottom: 40 }, 1440)).toEqual({ left: 100, top: 46 });
    expect(picker_place({ left: 1300, bottom: 40 }, 1440)).toEqual({ left: 1180, top: 46 });
  });
});

describe('discover tab', () => {
  const calmly = product(1, 'Calmly', { countries: ['us', 'de'], rivals: [{ id: 7, name: 'Rival', ios: store_app(70, 'Rival App'), play: null }] });
  function mount(research: () => Promise<unknown> = async () => recorded('research')) {
    return mount_screen(() => <DiscoverTab product={calmly} />, {
      boot: boot_answer([calmly]),
      answer: (method) => {
        if (method === 'discover') return { ...answer, apps: [calmly.ios, calmly.rivals[0].ios] };
        if (method === 'keywords') return recorded_with('keywords', { rows: [{ ...recorded('keywords').rows[0], text: 'collage', country: 'us' }], tags: [], apps: {} });
        if (method === 'research') return research();
        if (method === 'keywords.add') return { tracked: [1, 2], already: [], queries: [], undo: null };
        return null;
      },
    });
  }

  it('adds the picked keywords in every country of the product', async () => {
    const { calls } = mount();
    const table = await screen.findByRole('grid', { name: 'Keywords you do not track' });
    fireEvent.click(within(within(table).getByRole('row', { name: 'photo editor' })).getByRole('checkbox'));
    fireEvent.click(within(within(table).getByRole('row', { name: 'retouch' })).getByRole('checkbox'));
    expect(screen.getByText('2 keywords picked in')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /^Countries:/ }));
    fireEvent.click(await screen.findByRole('option', { name: '2 countries' }));
    fireEvent.click(screen.getByRole('button', { name: 'Add to Calmly' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'keywords.add')?.args).toEqual({ product: 1, text: 'photo editor,retouch', countries: ['us', 'de'], platform: 'iphone' }));
    await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toContain('2 keywords added'));
    await waitFor(() => expect(screen.queryByText('2 keywords picked in')).toBeNull());
  });

  it('looks up a keyword with its spinner, and the spinner goes when it is done', async () => {
    let done = () => {};
    const { calls } = mount(() => new Promise((r) => (done = () => r(recorded('research')))));
    await screen.findByRole('grid', { name: 'Keywords you do not track' });
    fireEvent.click(screen.getByRole('button', { name: 'Look up collage now' }));
    await screen.findByText(/Looking up, 1 left/);
    expect(calls.find((c) => c.method === 'research')?.args).toEqual({ text: 'collage', country: 'us', platform: 'iphone' });
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    done();
    await waitFor(() => expect(screen.queryByText(/Looking up, \d+ left/)).toBeNull());
  });

  it('keeps the rows two picked apps both show up for', async () => {
    mount();
    const table = await screen.findByRole('grid', { name: 'Keywords you do not track' });
    fireEvent.click(screen.getByRole('button', { name: 'Calmly (you)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Rival App' }));
    await waitFor(() => expect(within(table).getAllByRole('row').map((r) => r.getAttribute('aria-label')).filter(Boolean)).toEqual(['photo editor', 'retouch']));
    expect(screen.getByText('2 keywords where all picked apps show up')).toBeTruthy();
  });
});
