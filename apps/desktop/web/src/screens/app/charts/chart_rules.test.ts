import { describe, expect, it } from 'vitest';
import { against_entries, around_heading, chart_lines, chart_status, new_rating_labels, rating_difference, ratings_where, type ChartLine, type SideEntry } from './chart_rules';
import { star_bars } from '../ratings/StarSpread';
import { side, store_app, store_page } from '../../../test/products';

const line = (kind: ChartLine['kind'], points: (number | null)[], checked = true): ChartLine => ({ kind, points, now: points.at(-1) ?? null, checked });

describe('chart lines', () => {
  it.each([
    ['a free place', [line('free', [null, 4]), line('paid', [9, 9]), line('grossing', [20, 0])], 'free', 'Top free'],
    ['no place at all', [line('free', [null]), line('paid', [0]), line('grossing', [null])], 'free', 'Top free'],
    ['only a paid place', [line('free', [0, null]), line('paid', [7, 5]), line('grossing', [null, null])], 'paid', 'Top paid'],
    ['no free line, a paid place', [line('paid', [3]), line('grossing', [])], 'paid', 'Top paid'],
  ])('with %s the main line is %s', (_, lines, kind, label) => {
    const shown = chart_lines({ lines });
    expect(shown.map((l) => [l.kind, l.label, l.main])).toEqual([
      [kind, label, true],
      ['grossing', 'Top grossing', false],
    ]);
  });

  it('turns 0 into no place, also for today', () => {
    const [main, grossing] = chart_lines({ lines: [line('free', [0, 3, null, 0]), line('grossing', [0])] });
    expect(main.values).toEqual([null, 3, null, null]);
    expect(main.now).toBeNull();
    expect(grossing.values).toEqual([null]);
  });

  it.each([
    [{ country: 'us', free: null, paid: null, grossing: null, checked: false }, 'Waiting'],
    [{ country: 'us', free: null, paid: null, grossing: null, checked: true }, 'Not in the top 100'],
    [{ country: 'us', free: null, paid: null, grossing: 40, checked: true }, ''],
    [{ country: 'us', free: 3, paid: null, grossing: null, checked: true }, ''],
  ])('status of %j is %j', (c, text) => {
    expect(chart_status(c)).toBe(text);
  });

  it('names the list around the app', () => {
    expect(around_heading(true, false)).toBe('Around you, top free');
    expect(around_heading(false, true)).toBe('Around it, top paid');
  });
});

describe('ratings', () => {
  it.each([
    [4.5, 4.504, 'The same'],
    [4.504, 4.5, 'The same'],
    [4.3, 4.5, '0.20 lower'],
    [4.8, 4.1, '0.70 higher'],
    [4.51, 4.5, '0.01 higher'],
    [null, 4.5, '–'],
    [4.5, null, '–'],
  ])('Google Play %s against the App Store %s reads %j', (play, ios, text) => {
    expect(rating_difference(play, ios)).toBe(text);
  });

  const name = (c: string) => ({ us: 'United States', de: 'Germany' })[c] ?? c;
  it.each([
    ['ios', ['de'], 'ratings in Germany'],
    ['ios', ['us', 'de'], 'ratings in your 2 countries'],
    ['play', ['de'], 'ratings in the whole world'],
  ])('%s with %j: %s', (store, countries, text) => {
    expect(ratings_where(store as 'ios' | 'play', countries, name)).toBe(text);
  });

  it('labels the new ratings by day, the last one today', () => {
    expect(new_rating_labels('2026-12-17', 3)).toEqual(['17 Dec', '18 Dec', 'Today']);
  });

  it('draws the star spread against the largest count, at least 1', () => {
    expect(star_bars([10, 5, 0, 0, 20]).map((b) => [b.stars, b.count, b.share])).toEqual([
      [5, 10, 0.5],
      [4, 5, 0.25],
      [3, 0, 0],
      [2, 0, 0],
      [1, 20, 1],
    ]);
    expect(star_bars([0, 0, 0, 0, 0]).every((b) => b.share === 0)).toBe(true);
  });

  it('sets the apps with a rating count against each other, the most first', () => {
    const app = (id: number) => store_app(id, `App ${id}`);
    const sides: SideEntry[] = [
      side({ rivalId: null, app: app(1), page: store_page({ rating: 4.5, ratings: 100 }), play: null }),
      side({ rivalId: 7, app: app(2), page: store_page({ rating: 4.1, ratings: 400 }), play: store_page({ rating: 3, ratings: 9 }) }),
      side({ rivalId: 8, app: app(3), page: null, play: null }),
      side({ rivalId: 9, app: app(4), page: store_page({ rating: null, ratings: null }), play: null }),
    ];
    const names = (r: unknown, a: { name: string }) => (r === null ? 'Mine' : a.name);
    expect(against_entries(sides, 'ios', names).map((e) => [e.name, e.count, e.share])).toEqual([
      ['App 2', 400, 1],
      ['Mine', 100, 0.25],
    ]);
    expect(against_entries(sides, 'play', names).map((e) => [e.name, e.count])).toEqual([['App 2', 9]]);
  });
});
