import { describe, expect, it } from 'vitest';
import { store_app } from '../../../test/products';
import { full_text, keyword_coverage, occurrences, play_change, play_normal, play_rank_cell, play_stats, ranks_on } from './play_rules';

describe('keywords in Google Play texts', () => {
  it.each([
    ['Sleep timer and a sleep timer', 'sleep timer', 2],
    ['sleep sleep sleep', 'sleep', 3],
    ['Sleeptimer', 'sleep', 0],
    ['SLEEP—Timer!', 'sleep timer', 1],
    ['timers for sleep', 'timer', 0],
    ['Ｓｌｅｅｐ app', 'sleep', 1],
    ['', 'sleep', 0],
    ['anything', '  ', 0],
    ['café au lait', 'cafe', 0],
    ['Café au lait', 'café', 1],
  ])('%j holds %j %i times', (text, keyword, n) => {
    expect(occurrences(text, keyword)).toBe(n);
  });

  it('normalises runs of other characters to one space', () => {
    expect(play_normal('  Calm — Sleep & Relax!! ')).toBe('calm sleep relax');
  });

  it.each([
    [0, '–'],
    [1, 'Once'],
    [2, '2 times'],
  ])('%i in the full description reads %s', (n, text) => {
    expect(full_text(n)).toBe(text);
  });

  it('finds the competitors whose texts hold the keyword', () => {
    const a = store_app(1, 'A', { store: 'play' });
    const b = store_app(2, 'B', { store: 'play' });
    const c = keyword_coverage('white noise', { name: 'Hush', subtitle: 'White noise', description: 'White noise. More white noise.' }, [
      { app: a, texts: { name: 'A', description: 'no noise here' } },
      { app: b, texts: { name: 'B White Noise' } },
      { app: a, texts: null },
    ]);
    expect(c).toEqual({ name: false, short: true, full: 2, rivals: [b] });
  });
});

describe('Google Play ranks', () => {
  const row = (over: object) => ({ queryId: 1, at: null, rank: null, total: 30, before: null, failure: null, ...over });
  it.each([
    [row({ at: 10, rank: 4 }), '4', undefined],
    [row({ at: 10, rank: null }), 'Not in 30', undefined],
    [row({ at: 10, rank: 0, failure: 'slow' }), 'Not in 30', 'slow'],
    [row({ failure: 'The store refused.' }), 'Failed', 'The store refused.'],
    [row({}), '–', 'Not checked yet'],
    [undefined, '–', 'Not checked yet'],
  ])('%j shows %j titled %j', (r, text, title) => {
    expect(play_rank_cell(r)).toEqual({ text, title });
  });

  it.each([
    [row({ at: 1, rank: 4, before: 9 }), 5],
    [row({ at: 1, rank: 9, before: 4 }), -5],
    [row({ at: 1, rank: 4, before: null }), null],
    [row({ at: 1, rank: null, before: 4 }), null],
  ])('change of %j is %j', (r, change) => {
    expect(play_change(r)).toBe(change);
  });

  it('are on when the answer says so or a row was checked', () => {
    expect(ranks_on({ on: true, rows: [] })).toBe(true);
    expect(ranks_on({ on: false, rows: [row({ at: 5 })] })).toBe(true);
    expect(ranks_on({ on: false, rows: [row({})] })).toBe(false);
    expect(ranks_on(undefined)).toBe(false);
  });

  it('says what the ranks and texts give', () => {
    expect(play_stats(true, 2, 5, 3)).toBe('2 of 5 in the first 30 on Google Play, 3 in your text.');
    expect(play_stats(false, 0, 5, 3)).toBe('3 of 5 are in your text. Play ranks are off; turn them on in Settings, Checking.');
  });
});
