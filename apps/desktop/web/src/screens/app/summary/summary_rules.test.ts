import { describe, expect, it } from 'vitest';
import { happening_icon, happenings_heading, keyword_tiles, new_this_week, only_here, ranked_text, version_markers } from './summary_rules';

const spread = (first: number, top: number, ranked: number, out: number, waiting = 0) => ({ keywords: first + top + ranked + out + waiting, first, top, ranked, out, waiting });

describe('keyword tiles', () => {
  it.each([
    ['60 at number 1 and 2 elsewhere', spread(60, 2, 0, 0), 3, [20, 1, 0, 0], 'One tile is 3 keywords'],
    ['24 at most: one tile each', spread(24, 3, 1, 2, 1), 1, [24, 3, 1, 3], null],
    ['25 in one group', spread(0, 25, 0, 0), 2, [0, 13, 0, 0], 'One tile is 2 keywords'],
    ['nothing', spread(0, 0, 0, 0), 1, [0, 0, 0, 0], null],
  ])('%s', (_, s, scale, squares, tip) => {
    const t = keyword_tiles(s);
    expect(t.scale).toBe(scale);
    expect(t.groups.map((g) => g.squares)).toEqual(squares);
    expect(t.groups.map((g) => g.label)).toEqual(['1', '2–10', '11+', 'None']);
    expect(t.tip).toBe(tip);
  });

  it('counts the ranked keywords', () => {
    expect(ranked_text(spread(1, 2, 3, 4))).toBe('6 of 10 ranked');
    expect(ranked_text(spread(0, 0, 0, 0))).toBe('None yet');
    expect(ranked_text(undefined)).toBe('None yet');
  });
});

describe('release markers', () => {
  it('marks each version once, at its first day inside the chart', () => {
    const changes = [
      { day: '2026-12-18', what: 'version', after: '2.1' },
      { day: '2026-12-16', what: 'name', after: 'New name' },
      { day: '2026-12-15', what: 'version', after: '2.0' },
      { day: '2026-12-12', what: 'version', after: '2.0' },
      { day: '2026-11-01', what: 'version', after: '1.9' },
      { day: '2026-12-14', what: 'version', after: null },
    ];
    expect(version_markers(changes, '2026-12-10', 10)).toEqual([
      { index: 2, label: '2.0' },
      { index: 8, label: '2.1' },
    ]);
  });
});

describe('happenings', () => {
  it.each([
    [7, 'This week'],
    [30, 'Last 30 days'],
    [90, 'Last 90 days'],
  ])('%i days: %s', (days, text) => {
    expect(happenings_heading(days)).toBe(text);
  });

  it.each([
    ['version', 'storefront'],
    ['chart', 'list-numbers'],
    ['rating', 'star'],
    ['keyword', 'magnifying-glass'],
    ['text', 'note-pencil'],
    ['rival', 'storefront'],
    ['something new', 'storefront'],
  ])('%s has the icon %s', (kind, icon) => {
    expect(happening_icon(kind)).toBe(icon);
  });
});

describe('new ratings this week', () => {
  it.each([
    [[null, null, null, null, null, null, null, null], null],
    [[50, null, null, null, null, null, null, null], null],
    [[9, 1, null, 2, 0, null, null, 3], 6],
    [[], null],
  ])('%j gives %j', (days, sum) => {
    expect(new_this_week(days)).toBe(sum);
  });

  it('finds the words only one store uses', () => {
    expect([...only_here(['calm', 'sleep', 'timer'], ['sleep', 'sounds'])]).toEqual(['calm', 'timer']);
  });
});
