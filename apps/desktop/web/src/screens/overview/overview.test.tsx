import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { boot_answer, mount_screen, product } from '../test_mount';
import { OverviewScreen } from './OverviewScreen';
import { TIME_RANGES, SPAN_RANGES } from './time_ranges';
import { chart_rows, empty_words, move_rows, overview_args, spread_label, spread_segments, type KeywordMove, type Overview, type SpreadRow } from './overview_model';
import { recorded } from '../../test/recorded';

afterEach(() => {
  delete window.__velmora;
});

// The engine's recorded overview (one product, three keywords, no moves yet) and its parts.
const spread = (more: Partial<SpreadRow> = {}): SpreadRow => ({ ...recorded('overview').spread[0], first: 0, top: 0, ranked: 0, out: 0, waiting: 0, ...more });
// A move in the form of the engine's keyword moves (the recording has none: it holds one day).
const move = (i: number, more: Partial<KeywordMove> = {}): KeywordMove => ({ trackedId: i, productId: 1, queryId: 100 + i, text: `word ${i}`, country: 'us', platform: 'iphone', before: 20, now: 10, change: 10, trend: [20, 0, 10], ...more });
const answer = (more: Partial<Overview> = {}): Overview => ({ ...recorded('overview'), entered: [], up: [], down: [], leftTop: [], gone: [], spread: [spread()], charts: [], rivals: [], ...more });
const rival_change = (i: number) => {
  const change = recorded('overview').rivals[0];
  return { ...change, rivalId: i, app: { ...change.app, id: 500 + i, key: `r${i}`, name: `Rival ${i}` }, what: 'name', text: `New name ${i}`, day: '2026-12-18' };
};

describe('overview choices', () => {
  it('keeps the time ranges in their order, the per-app list without the first', () => {
    expect(TIME_RANGES.map((t) => t.value)).toEqual(['1', '7', '30', '90']);
    expect(TIME_RANGES[0].label).toBe('Since yesterday');
    expect(SPAN_RANGES.map((t) => t.value)).toEqual(['7', '30', '90']);
  });
  it.each([
    ['all', '7', { product: null, days: 7 }],
    ['12', '90', { product: 12, days: 90 }],
  ])('app %s over %s days asks %j', (app, days, args) => {
    expect(overview_args(app, days)).toEqual(args);
  });
  it.each([
    [6, false, 6, null],
    [7, false, 6, 'Show 1 more'],
    [7, true, 7, 'Show fewer'],
    [20, false, 6, 'Show 14 more'],
  ])('%i rows, open %s: %i shown, button %s', (n, open, shown, more) => {
    const r = move_rows(Array.from({ length: n }, (_, i) => i), open);
    expect(r.shown).toHaveLength(shown);
    expect(r.more).toBe(more);
  });
  it.each([
    [[spread({ waiting: 5 })], 'The first check is on its way'],
    [[spread({ out: 1 })], 'Nothing moved'],
    [[spread(), spread({ productId: 2, first: 1 })], 'Nothing moved'],
    [[], 'The first check is on its way'],
  ])('empty state for %j reads %s', (rows, title) => {
    expect(empty_words(rows).title).toBe(title);
  });
  it('spread segments grow by share of the whole and skip zeros; a zero whole draws none', () => {
    expect(spread_segments(spread({ first: 1, top: 0, ranked: 2, out: 1, waiting: 4 }))).toEqual([
      { key: 'first', value: 1, share: 1 / 8 },
      { key: 'ranked', value: 2, share: 2 / 8 },
      { key: 'out', value: 5, share: 5 / 8 },
    ]);
    expect(spread_segments(spread())).toEqual([]);
    expect(spread_label(spread({ first: 1, top: 2, ranked: 3, out: 4 }))).toBe('1 at number 1, 2 more in the top 10, 3 more ranked, 4 not in the results');
  });
  it('chart places drop other apps before the limit of twelve and rows without a place', () => {
    const rows = [
      ...Array.from({ length: 12 }, (_, i) => ({ productId: 2, country: `c${i}`, free: 1, grossing: null, paid: null })),
      { productId: 1, country: 'us', free: null, grossing: null, paid: null },
      { productId: 1, country: 'de', free: null, grossing: null, paid: 4 },
    ];
    expect(chart_rows(rows, 'all')).toHaveLength(12);
    expect(chart_rows(rows, '1').map((r) => r.country)).toEqual(['de']);
  });
});

function show(products = [product(1, 'Trail Log')], data: Overview | (() => Overview | Promise<Overview>) = answer(), shell?: (cmd: string, args: Record<string, unknown>) => unknown) {
  return mount_screen(OverviewScreen, {
    boot: boot_answer(products),
    answer: (m) => {
      if (m === 'overview') return typeof data === 'function' ? data() : data;
      if (m === 'export.history') return { name: 'history.csv', text: 'a,b' };
      return null;
    },
    shell,
  });
}

describe('overview screen', () => {
  it('a library with only ideas shows the welcome block and asks nothing', async () => {
    const { calls } = show([product(1, 'Someday', { kind: 'idea', ios: null })]);
    await screen.findByText('Add your first app');
    expect(screen.getByRole('button', { name: 'Write down an idea' })).toBeTruthy();
    expect(calls.some((c) => c.method === 'overview')).toBe(false);
  });

  it('one move up draws only that list, with New and a dash for an unknown before', async () => {
    show(undefined, answer({ up: [move(1), move(2, { before: null, change: null, text: 'fresh' })] }));
    const list = await screen.findByRole('region', { name: 'Moved up' });
    expect(screen.queryByRole('region', { name: 'Entered the top 10' })).toBeNull();
    expect(screen.queryByText('Nothing moved')).toBeNull();
    const fresh = within(list).getByText('fresh').closest('button')!;
    expect(within(fresh).getByText('–')).toBeTruthy();
    expect(within(fresh).getByText('New')).toBeTruthy();
  });

  it('seven rows show six and "Show 1 more", then all in the engine order', async () => {
    const rows = [5, 3, 9, 1, 7, 2, 8].map((i) => move(i));
    show(undefined, answer({ down: rows }));
    const list = await screen.findByRole('region', { name: 'Moved down' });
    expect(within(list).getAllByText(/^word /)).toHaveLength(6);
    fireEvent.click(within(list).getByRole('button', { name: /Show 1 more/ }));
    expect(within(list).getAllByText(/^word /).map((e) => e.textContent)).toEqual(rows.map((r) => r.text));
    expect(within(list).getByRole('button', { name: /Show fewer/ })).toBeTruthy();
  });

  it('only waiting keywords: the first check is on its way; a zero app keeps an empty bar', async () => {
    show([product(1, 'Trail Log'), product(2, 'Quiet')], answer({ spread: [spread({ waiting: 3 }), spread({ productId: 2 })] }));
    await screen.findByText('The first check is on its way');
    const bars = screen.getAllByRole('img', { name: '0 at number 1, 0 more in the top 10, 0 more ranked, 0 not in the results' });
    expect(bars.map((b) => b.children.length)).toEqual([1, 0]);
  });

  it('lists the first eight of nine competitor changes', async () => {
    const rivals = Array.from({ length: 9 }, (_, i) => rival_change(i));
    show(undefined, answer({ rivals }));
    await screen.findByText('Competitors updated');
    expect(screen.getAllByText(/^New name /)).toHaveLength(8);
    expect(screen.queryByText('New name 8')).toBeNull();
  });

  it('a failed query shows the error with Try again, which asks anew', async () => {
    let n = 0;
    const { calls } = show(undefined, () => {
      n++;
      if (n === 1) throw { code: 'Db', message: 'The data file is busy.' };
      return answer({ up: [move(1)] });
    });
    await screen.findByText('The data file is busy.');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByRole('region', { name: 'Moved up' });
    expect(calls.filter((c) => c.method === 'overview').length).toBeGreaterThanOrEqual(2);
  });

  it('the export command saves the history of the chosen apps', async () => {
    const { calls, shells } = show(undefined, answer({ up: [move(1)] }));
    await screen.findByRole('region', { name: 'Moved up' });
    window.dispatchEvent(new CustomEvent('velmora-export'));
    await waitFor(() => expect(shells.find((s) => s.method === 'save_file')).toBeTruthy());
    expect(calls.find((c) => c.method === 'export.history')?.args).toEqual({ product: null });
    expect(shells.find((s) => s.method === 'save_file')?.args).toEqual({ name: 'history.csv', text: 'a,b' });
  });
});
