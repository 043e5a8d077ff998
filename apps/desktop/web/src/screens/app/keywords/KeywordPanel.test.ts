import { describe, expect, it } from 'vitest';
import { bar_length, country_rank, day_labels, other_countries, placeholder_width, rank_words, tag_for_name } from './KeywordPanel';
import { open_row } from './KeywordsTab';
import type { KeywordRow } from './keyword_rules';
import { checked, recorded } from '../../../test/recorded';

// The engine's recorded keyword rows: ranked, not in the results, failed and never checked.
const rows = recorded<{ rows: KeywordRow[] }>('keywords with a failed check').rows;
const ranked = rows.find((r) => r.rank?.state === 'ranked')!;
const state = (name: string) => rows.find((r) => r.rank?.state === name)!.rank;

describe('keyword panel', () => {
  it.each([
    [{ ...ranked, total: 1200 }, 'of 1,200 results'],
    [rows.find((r) => r.rank?.state === 'not_in_results')!, 'Not in 2 results'],
    [rows.find((r) => r.rank?.state === 'failed')!, 'Could not check'],
    [recorded('keywords').rows.find((r: KeywordRow) => r.rank?.state === 'never_checked'), 'Waiting for its first check'],
  ])('under the big number of a row: %#', (row, want) => {
    expect(rank_words(row)).toBe(want);
  });

  // keyword.detail's countries, each with its rank state.
  it('lists the other countries by rank, unranked last, without its own', () => {
    const detail = recorded('keyword.detail ranked');
    const country = (code: string, rank: unknown) => ({ ...detail.countries[0], country: code, rank });
    const d = {
      ...detail,
      country: 'us',
      countries: [
        country('us', ranked.rank),
        country('de', state('not_in_results')),
        country('fr', { ...ranked.rank, rank: 9 }),
        country('gb', recorded('keywords').rows.find((r: KeywordRow) => r.rank?.state === 'never_checked').rank),
        country('it', { ...ranked.rank, rank: 2 }),
        country('es', state('failed')),
      ],
    };
    expect(other_countries(checked('keyword.detail', d)).map((c) => [c.country, country_rank(c.rank)])).toEqual([
      ['it', 2],
      ['fr', 9],
      ['de', null],
      ['gb', null],
      ['es', null],
    ]);
  });

  it.each([
    [1, 1],
    [200, 0.04],
    [0, 0.04],
    [null, 0.04],
    [500, 0.04],
  ])('a rank of %s draws a bar of %s', (rank, want) => {
    expect(bar_length(rank)).toBeCloseTo(want, 5);
  });

  it('gives placeholder rows changing widths between 90 and 149', () => {
    expect([0, 1, 2, 3, 4].map(placeholder_width)).toEqual([90, 127, 104, 141, 118]);
  });

  it('a typed tag name matches an existing tag in any case', () => {
    const tags = [{ id: 1, name: 'Core' }, { id: 2, name: 'later' }];
    expect(tag_for_name(tags, ' core ')?.id).toBe(1);
    expect(tag_for_name(tags, 'new one')).toBeUndefined();
  });

  it('labels each day of the range, the last one "Today"', () => {
    expect(day_labels('2026-02-27', 3)).toEqual(['27 Feb', '28 Feb', 'Today']);
    expect(day_labels('2026-02-27', 0)).toEqual([]);
  });

  it('the route key opens its row until the user chose one; closing keeps it closed', () => {
    const rows = [{ id: 4, queryId: 40 }, { id: 5, queryId: 50 }] as KeywordRow[];
    expect(open_row(rows, undefined, '50')).toBe('5');
    expect(open_row(rows, undefined, '99')).toBeNull();
    expect(open_row(rows, undefined, undefined)).toBeNull();
    expect(open_row(rows, '4', '50')).toBe('4');
    expect(open_row(rows, null, '50')).toBeNull();
  });
});
