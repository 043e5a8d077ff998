import { describe, expect, it } from 'vitest';
import { grid_ranks, label_indexes, legend_label, picture_file_name, picture_headline, picture_scale } from './rank_picture';
import { can_add_app, compare_options, empty_chart_text, marker_text, note_keyword, rank_metric, series_name, type Marker } from './keyword_page_rules';
import type { RankState } from '../../../frame/answer_schemas';
import { store_app } from '../../../test/products';

// Parts of the engine's answers in the devbridge's "tracked" data (Calmly in the US and France,
// "breathing app" and "sleep timer", checked against the fake store).
const DETAIL = {
  country: 'us',
  total: 14,
  trackedId: 1,
  countries: [
    { country: 'us', difficulty: 50, popularity: { state: 'not_covered' }, rank: { rank: 1, state: 'ranked' as const, total: 14 } },
    { country: 'fr', difficulty: 50, popularity: { state: 'not_covered' }, rank: { rank: 4, state: 'ranked' as const, total: 14 } },
  ],
};
const ROWS = [
  { id: 1, keywordId: 1, queryId: 1, text: 'breathing app', country: 'us' },
  { id: 2, keywordId: 1, queryId: 2, text: 'breathing app', country: 'fr' },
  { id: 3, keywordId: 2, queryId: 3, text: 'sleep timer', country: 'us' },
  { id: 4, keywordId: 2, queryId: 4, text: 'sleep timer', country: 'fr' },
];
import { day_index } from './KeywordPage';

const app = (id: number, name = `App ${id}`) => store_app(id, name);

describe('share picture', () => {
  it.each([
    [[3, 9], [3, 9]],
    [[7, 8], [6, 10]],
    [[5], [4, 8]],
    [[4, 4], [4, 8]],
    [[1, 30], [1, 30]],
    [[0, 0], [1, 5]],
  ])('ranks %j give the scale %j', (ranks, want) => {
    expect(picture_scale(ranks)).toEqual(want);
  });

  it('draws five grid lines over the scale', () => {
    expect(grid_ranks(6, 10)).toEqual([6, 7, 8, 9, 10]);
    expect(grid_ranks(1, 30)).toEqual([1, 8, 16, 23, 30]);
  });

  it.each([
    [[null, 0, 12, null], 'Number 12'],
    [[9, 0, 12, 4, 0], '9 to 4'],
    [[0, null], null],
  ])('headline of %j', (values, want) => {
    expect(picture_headline(values)).toBe(want);
  });

  it.each([
    ['Calm: Sleep/Relax', 'a\\b c', true, 'Calm- Sleep-Relax a-b c.png'],
    ['Calm: Sleep', 'secret', false, 'Calm- Sleep rank.png'],
  ])('file name for %s and %s', (a, k, shown, want) => {
    expect(picture_file_name(a, k, shown)).toBe(want);
  });

  it('places four day labels and cuts long legend labels', () => {
    expect(label_indexes(30)).toEqual([0, 10, 19, 29]);
    expect(label_indexes(1)).toEqual([0, 0, 1, 1]);
    expect(legend_label('a'.repeat(22))).toBe('a'.repeat(22));
    expect(legend_label('a'.repeat(23))).toBe('a'.repeat(21) + '…');
  });
});

describe('keyword page', () => {
  const product = { ios: app(1, 'Mine'), rivals: [{ id: 9, name: 'R', ios: app(2), play: null }, { id: 8, name: 'S', ios: null, play: null }] };

  it('offers competitors first, then the top apps, never its own, drawn ones or repeats, at most 14', () => {
    const top = [app(1), app(3), app(2), app(4), app(3)];
    expect(compare_options(product, top, []).map((a) => a.id)).toEqual([2, 3, 4]);
    expect(compare_options(product, top, [3]).map((a) => a.id)).toEqual([2, 4]);
    const many = Array.from({ length: 30 }, (_, i) => app(100 + i));
    expect(compare_options(product, many, [])).toHaveLength(14);
  });

  it('with five apps drawn one more can come; with six none', () => {
    expect(can_add_app(4)).toBe(true);
    expect(can_add_app(5)).toBe(false);
  });

  // `total` and the country's `rank` as keyword.detail answers them (its `countries[].rank`).
  it.each<[number | null | undefined, RankState | null, { value: string; label: string }]>([
    [undefined, { state: 'never_checked' }, { value: '–', label: 'Not checked yet' }],
    [null, { state: 'ranked', rank: 3, total: 14 }, { value: '–', label: 'Not checked yet' }],
    [80, { state: 'not_in_results', total: 80 }, { value: '–', label: 'Not in 80 results' }],
    [80, { state: 'failed', last: 4 }, { value: '–', label: 'Not in 80 results' }],
    [14, { rank: 5, state: 'ranked', total: 14 }, { value: '5', label: 'Rank today, of 14' }],
    [14, null, { value: '–', label: 'Not in 14 results' }],
  ])('today with %s results and the rank %j', (total, rank, want) => {
    expect(rank_metric(total, rank)).toEqual(want);
  });

  it('the rank of the recorded detail of a checked keyword', () => {
    const own = DETAIL.countries.find((c) => c.country === DETAIL.country)!.rank;
    expect(rank_metric(DETAIL.total, own)).toEqual({ value: '1', label: 'Rank today, of 14' });
  });

  // A note names the keyword of the tracked row the page shows: in the recorded table "breathing
  // app" in France is the tracked row 2 of keyword 1, and keyword 2 is "sleep timer".
  it.each([
    [2, 1],
    [3, 2],
    [9, null],
    [null, null],
  ])('a note on the tracked row %s is written on the keyword %s', (tracked, want) => {
    expect(note_keyword(ROWS, tracked)).toBe(want);
  });

  it('says why there is no line', () => {
    expect(empty_chart_text('Calm', false)).toBe('The line starts with the first check.');
    expect(empty_chart_text('Calm', true)).toBe('Calm was not in the results on any checked day.');
  });

  // A marker as keyword.history answers it (each member there, an absent one null).
  const marker = (m: Pick<Marker, 'kind' | 'text'> & Partial<Marker>): Marker => ({ id: null, day: '2026-01-02', by: null, rankBefore: null, rankAfter: null, ...m });
  it.each([
    [marker({ kind: 'version', text: '2.1' }), 'Calm released 2.1'],
    [marker({ kind: 'gap', text: '2026-01-05' }), 'Not checked until D2026-01-05, the computer was off'],
    [marker({ kind: 'note', text: 'New screenshots', rankBefore: 9, rankAfter: 4 }), 'New screenshots 9 to 4 in the week after'],
    [marker({ kind: 'note', text: 'Only before', rankBefore: 9 }), 'Only before'],
  ])('marker %j', (m, want) => {
    expect(marker_text(m, 'Calm', (d) => 'D' + d)).toBe(want);
  });

  it('names the first line after the product with an App Store app, else the short Google Play name', () => {
    expect(series_name({ name: 'Calm', ios: app(1, 'Calm: Sleep'), play: null })).toBe('Calm');
    expect(series_name({ name: 'Calm', ios: null, play: { ...app(2, 'Calmly: Sleep'), store: 'play' } })).toBe('Calmly');
  });

  it('counts days across a month and a clock change', () => {
    expect(day_index('2026-02-27', '2026-03-02')).toBe(3);
    expect(day_index('2026-03-28', '2026-03-30')).toBe(2);
  });
});
