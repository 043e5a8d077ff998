import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { boot_answer, mount_screen, product } from '../test_mount';
import { ui_store, UI_START } from '../../frame/ui_store';
import { toast_store } from '../../kit/Toasts';
import type { StoreApp } from '../../frame/answer_schemas';
import { ResearchScreen } from './ResearchScreen';
import {
  apps_here,
  asked_text,
  country_points,
  default_compare_countries,
  my_apps,
  research_href,
  split_halves,
  strip_entries,
  suggestion_line,
  type CompareRow,
  type QueryInfo,
  type TopApp,
} from './research_model';
import { add_targets } from './AddKeywordButton';
import { store_app } from '../../test/products';
import { recorded, recorded_answer, recorded_with } from '../../test/recorded';

afterEach(() => {
  delete window.__velmora;
  ui_store.setState({ ...UI_START });
  toast_store.setState({ toasts: [] });
  vi.useRealTimers();
});

const app = (id: number, name = `App ${id}`): StoreApp => store_app(id, name);
// The engine's recorded search results and keyword detail with the test's apps and places.
const top = (rank: number, id: number): TopApp => ({ ...recorded('keyword.detail ranked').top[0], rank, app: app(id), rating: 4.5, ratings: 1200, inName: false });
const info = (tops: TopApp[], more: Partial<QueryInfo> = {}): QueryInfo => ({ ...recorded('research').detail, queryId: 7, checkedAt: 1_700_000_000, total: 192, popularity: { state: 'known', value: 40 }, difficulty: null, top: tops, countries: [], ...more });
const row = (country: string, tops: TopApp[], checked = true): CompareRow => ({ country, queryId: 1, waiting: !checked, detail: info(tops, { checkedAt: checked ? 1 : null }) });

describe('research rules', () => {
  it.each([
    ['  Habit Tracker ', 'keyword', '/research?q=habit+tracker'],
    ['habit tracker', 'compare', '/research?q=habit+tracker&tab=compare'],
    ['', 'popular', '/research?tab=popular'],
    ['', 'keyword', '/research'],
    ['a&b', 'keyword', '/research?q=a%26b'],
  ] as const)('%j on tab %s opens %s', (typed, tab, href) => {
    expect(research_href(asked_text(typed), tab)).toBe(href);
  });

  it('points: rank 1 in two read countries is 60 of 60; ties go to more countries, then the better best rank', () => {
    const rows = [row('us', [top(1, 1), top(2, 2), top(30, 4)]), row('gb', [top(1, 1), top(5, 3), top(31, 2)]), row('de', [top(1, 9)], false)];
    const { entries, read, maximum } = country_points(rows);
    expect(read).toBe(2);
    expect(maximum).toBe(60);
    expect(entries[0]).toMatchObject({ app: { id: 1 }, points: 60, place: 1 });
    // App 2: 29 points from one country (rank 31 gives nothing); app 3: 26; app 4: 1.
    expect(entries.map((e) => [e.app.id, e.points])).toEqual([
      [1, 60],
      [2, 29],
      [3, 26],
      [4, 1],
    ]);
    const tie = country_points([row('us', [top(10, 1), top(20, 2)]), row('gb', [top(10, 3), top(20, 2)])]).entries;
    // App 2 has 22 points in two countries; apps 1 and 3 have 21 each in one, the better best rank wins among equals.
    expect(tie.map((e) => e.app.id)).toEqual([2, 1, 3]);
    const even = country_points([row('us', [top(3, 5), top(1, 6)]), row('gb', [top(2, 6), top(2, 5)])]).entries;
    expect(even.map((e) => e.app.id)).toEqual([6, 5]);
  });

  it('the own app at place 14 joins the strip as an eleventh entry', () => {
    const tops = Array.from({ length: 20 }, (_, i) => top(i + 1, i + 1));
    const { entries } = country_points([row('us', tops), row('gb', tops)]);
    const shown = strip_entries(entries, 14);
    expect(shown).toHaveLength(11);
    expect(shown[10]).toMatchObject({ app: { id: 14 }, place: 14 });
    expect(strip_entries(entries, 3)).toHaveLength(10);
  });

  it.each([
    [undefined, 'us', ['us', 'gb', 'de', 'jp']],
    [undefined, 'de', ['de', 'us', 'gb', 'jp']],
    [product(1, 'Mine', { countries: ['fr', 'it'] }), 'us', ['fr', 'it']],
  ])('compare starts for own %# in %s with %j', (own, c, list) => {
    expect(default_compare_countries(own, c)).toEqual(list);
  });

  it.each([
    [7, 4, 3],
    [1, 1, 0],
    [0, 0, 0],
  ])('%i popular rows split %i + %i', (n, a, b) => {
    const [x, y] = split_halves(Array.from({ length: n }, (_, i) => i));
    expect([x.length, y.length]).toEqual([a, b]);
  });

  it('suggestion line finds the keyword without case and lists six others', () => {
    expect(suggestion_line(null, 'x')).toBeNull();
    expect(suggestion_line(['a', ' Habit ', 'b', 'c', 'd', 'e', 'f', 'g'], 'habit')).toEqual({ head: 'Apple suggests it, number 2', others: ['a', 'b', 'c', 'd', 'e', 'f'] });
    expect(suggestion_line([], 'habit')?.head).toBe('Apple does not suggest it typed whole');
  });

  it('your apps: a rank from the results, else from the two-day history, unranked last', () => {
    const products = [product(1, 'Mine', { rivals: [{ id: 5, name: 'Them', ios: app(50), play: null }] }), product(2, 'Also', { ios: app(10) })];
    const mine = my_apps(products);
    expect(mine.map((m) => [m.app.id, m.name, m.own])).toEqual([
      [10, 'Mine', true],
      [50, 'Them', false],
    ]);
    const here = apps_here(mine, [top(3, 50)], { '10': [16, 15] });
    expect(here.map((h) => [h.entry.app.id, h.rank])).toEqual([
      [50, 3],
      [10, 15],
    ]);
    expect(apps_here(mine, [], {}).map((h) => h.rank)).toEqual([null, null]);
  });

  it('offers the last opened product first in "Add to"', () => {
    const ps = [product(1, 'A'), product(2, 'B'), product(3, 'C')];
    expect(add_targets(ps, 2).map((p) => p.id)).toEqual([2, 1, 3]);
    expect(add_targets(ps, null).map((p) => p.id)).toEqual([1, 2, 3]);
  });
});

function show(path: string, answer: (m: string, a: Record<string, unknown>) => unknown, products = [product(1, 'Trail Log')]) {
  // What the engine answers where a test gives nothing: a rank history none of the apps has a
  // place in, a keyword without results, no countries compared, no popular keywords, suggestion
  // lists not read yet, and the recorded answer of anything else.
  const fallback: Record<string, (a: Record<string, unknown>) => unknown> = {
    'keyword.history': () => recorded_with('keyword.history', { series: [], markers: [], best: null }),
    research: () => ({ ...recorded('research'), detail: info([]), suggestions: [] }),
    compare: () => [],
    popular: () => recorded('popular'),
    'suggest.lists': (a) => (a.countries as string[]).flatMap((country) => (a.starts as string[]).map((start) => ({ ...recorded('suggest.lists')[0], start, country }))),
  };
  const history = (m: string, a: Record<string, unknown>) => answer(m, a) ?? (m in fallback ? fallback[m](a) : recorded_answer(m));
  return mount_screen(ResearchScreen, { boot: boot_answer(products, { settings: { onboarded: true, country: 'us' } as never }), answer: history, path });
}

describe('research screen', () => {
  it('asks a typed keyword lower-cased and trimmed, and keeps it across tabs', async () => {
    const { router } = show('/research', () => null);
    const field = await screen.findByLabelText('Keyword');
    fireEvent.change(field, { target: { value: '  Habit Tracker ' } });
    fireEvent.submit(field.closest('form')!);
    await waitFor(() => expect(router.state.location.href).toBe('/research?q=habit+tracker'));
    fireEvent.click(screen.getByRole('tab', { name: 'Compare countries' }));
    await waitFor(() => expect(router.state.location.href).toBe('/research?q=habit+tracker&tab=compare'));
    fireEvent.click(screen.getByRole('tab', { name: 'Keyword' }));
    await waitFor(() => expect(router.state.location.href).toBe('/research?q=habit+tracker'));
  });

  it('a route country holds until a pick, which drops it from the route and keeps the choice', async () => {
    const { calls, router } = show('/research?q=habit&country=de', (m) => (m === 'research' ? { ...recorded('research'), detail: info([]), suggestions: [] } : m === 'popular' ? { ...recorded('popular'), covered: true, rows: [] } : null));
    await screen.findByText('The store shows no apps for this');
    expect(calls.find((c) => c.method === 'research')?.args).toEqual({ text: 'habit', country: 'de', platform: 'iphone' });
    act(() => ui_store.getState().set({ researchCountry: 'de' }));
    fireEvent.click(screen.getByRole('button', { name: /^Country:/ }));
    fireEvent.click(await screen.findByRole('option', { name: /United States/ }));
    await waitFor(() => expect(router.state.location.href).toBe('/research?q=habit'));
    expect(ui_store.getState().researchCountry).toBe('us');
  });

  it('one start letter asks no hints; two ask once, 350 ms after the last key', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { calls } = show('/research', (m) => (m === 'hints' ? ['habit tracker'] : null));
    const field = await screen.findByLabelText('First letters');
    fireEvent.change(field, { target: { value: 'h' } });
    await act(async () => void vi.advanceTimersByTime(400));
    expect(calls.some((c) => c.method === 'hints')).toBe(false);
    fireEvent.change(field, { target: { value: 'ha' } });
    await act(async () => void vi.advanceTimersByTime(300));
    expect(calls.some((c) => c.method === 'hints')).toBe(false);
    await act(async () => void vi.advanceTimersByTime(60));
    await waitFor(() => expect(calls.filter((c) => c.method === 'hints').map((c) => c.args)).toEqual([{ text: 'ha', country: 'us' }]));
    await screen.findByRole('button', { name: /habit tracker/ });
  });

  it('adds a keyword with a comma as one keyword and says so', async () => {
    const { calls } = show('/research?q=' + encodeURIComponent('fit, run'), (m) => {
      if (m === 'research') return { ...recorded('research'), detail: info([]), suggestions: [] };
      if (m === 'keywords.add') return recorded_with('keywords.add', { tracked: [1] });
      return null;
    });
    const button = await screen.findByRole('button', { name: 'Track keyword' });
    fireEvent.click(button);
    await waitFor(() => expect(calls.find((c) => c.method === 'keywords.add')?.args).toEqual({ product: 1, text: 'fit  run', countries: ['us'], platform: 'iphone' }));
    await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toContain('“fit, run” added'));
  });

  it('shows the results with the own app marked and the rank from history beyond the list', async () => {
    const products = [product(1, 'Trail Log', { ios: app(10, 'Trail Log') })];
    show(
      '/research?q=trail',
      (m) => {
        if (m === 'research') return { ...recorded('research'), detail: info([top(1, 77), top(2, 78)], { popularity: { state: 'not_covered' } }), suggestions: ['trail', 'trail run'] };
        // Not in the list, but 15th in the own app's history of the last two days.
        if (m === 'keyword.history') return recorded_with('keyword.history', { series: [{ ...recorded('keyword.history').series[0], app: app(10, 'Trail Log'), points: [0, 15] }] });
        if (m === 'popular') return { ...recorded('popular'), covered: true, rows: [['trail run', 55]] };
        return null;
      },
      products,
    );
    await screen.findByText('Apple gives no popularity for United States');
    const here = (await screen.findByText('Your apps here')).closest('section')!;
    await waitFor(() => expect(within(here).getByText('15')).toBeTruthy());
    const close = screen.getByText('Close to this one').closest('section')!;
    expect(within(close).queryByText('trail')).toBeNull();
    expect(within(close).getByText('trail run')).toBeTruthy();
  });

  it('compare: one country has no remove button and no points strip', async () => {
    show('/research?q=habit&tab=compare', (m) => (m === 'compare' ? [row('fr', [top(1, 1)])] : m === 'suggest.lists' ? [] : null), [product(1, 'Mine', { countries: ['fr'] })]);
    await screen.findByText('Not in 192 results');
    expect(screen.queryByRole('button', { name: /^Remove / })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Across these countries' })).toBeNull();
  });

  it('compare: two read of three counts two countries with the note', async () => {
    show('/research?q=habit&tab=compare', (m) => (m === 'compare' ? [row('us', [top(1, 1)]), row('gb', [top(1, 1)]), row('de', [], false)] : m === 'suggest.lists' ? [] : null), [product(1, 'Mine', { countries: ['us', 'gb', 'de'] })]);
    const strip = await screen.findByRole('region', { name: 'Across these countries' });
    expect(within(strip).getByText('Across 2 countries')).toBeTruthy();
    expect(within(strip).getByText(/2 of 3 countries read so far\./)).toBeTruthy();
    expect(within(strip).getByText('of 60')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: /^Remove / })).toHaveLength(3);
  });

  it('popular: seven rows in two tables, 1–4 and 5–7; a filter without hits says so', async () => {
    const rows = Array.from({ length: 7 }, (_, i) => [`word${i + 1}`, 50 - i]);
    show('/research?tab=popular', (m, a) => (m === 'popular' ? { ...recorded('popular'), week: '2026-12-14', covered: true, rows: a.like ? [] : rows } : null));
    await screen.findByText('word1');
    const tables = screen.getAllByRole('table');
    expect(within(tables[0]).getAllByText(/^word/).map((e) => e.textContent)).toEqual(['word1', 'word2', 'word3', 'word4']);
    expect(within(tables[1]).getAllByText(/^word/).map((e) => e.textContent)).toEqual(['word5', 'word6', 'word7']);
    expect(within(tables[1]).getByText('5')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Filter keywords'), { target: { value: ' Zebra ' } });
    await screen.findByText('No popular search with “zebra”');
  });

  it.each([
    // The service said it has no list for the country.
    ['popular', 'Apple gives no popularity for United States'],
    // The service was not reached yet: no list is stored, so nothing is known of the country.
    ['popular unreachable', 'This week’s list is not here yet'],
  ])('popular without rows: %s says "%s"', async (name, title) => {
    show('/research?tab=popular', (m) => (m === 'popular' ? recorded(name) : null));
    await screen.findByText(title);
  });
});
