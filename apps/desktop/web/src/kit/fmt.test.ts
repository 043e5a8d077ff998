import { describe, expect, it } from 'vitest';
import { fmt, plural, relative_day, time_ago } from './fmt';
import { fold_text } from './fold_text';
import { cut_to_units, store_length } from './text_units';

describe('plural', () => {
  it.each([
    [1, 'keyword', undefined, '1 keyword'],
    [0, 'keyword', undefined, '0 keywords'],
    [2, 'search', 'searches', '2 searches'],
    [1234, 'row', undefined, '1,234 rows'],
  ])('%d %s', (n, word, pl, want) => expect(plural(n, word, pl)).toBe(want));
});

describe('fmt', () => {
  it('formats numbers, days, dates and times in English with US grouping and the 24-hour clock', () => {
    const t = new Date(2026, 2, 5, 17, 4);
    expect(fmt.n(1234567)).toBe('1,234,567');
    expect(fmt.short(1234)).toBe('1.2K');
    expect(fmt.usd(199)).toBe('$1.99');
    expect(fmt.one(4.25)).toBe('4.3');
    expect(fmt.day(t)).toBe('5 Mar');
    expect(fmt.date(t)).toBe('5 March 2026');
    expect(fmt.time(t)).toBe('17:04');
  });
});

describe('relative_day', () => {
  const now = new Date(2026, 5, 15, 9, 0);
  it.each([
    [new Date(2026, 5, 15, 0, 5), false, 'Today'],
    [new Date(2026, 5, 14, 23, 59), false, 'Yesterday'],
    [new Date(2026, 5, 12, 12, 0), false, '3 days ago'],
    [new Date(2026, 5, 9, 12, 0), false, '6 days ago'],
    [new Date(2026, 5, 8, 12, 0), false, '8 Jun'],
    [new Date(2025, 11, 31, 12, 0), false, '31 December 2025'],
    [new Date(2026, 5, 15, 8, 30), true, 'Today, 08:30'],
    [new Date(2026, 5, 12, 8, 30), true, '12 Jun, 08:30'],
  ])('%s (with time %s) is %s', (t, withTime, want) => expect(relative_day(t, now, withTime)).toBe(want));
});

describe('times as the answers carry them', () => {
  const t = new Date(2026, 5, 12, 8, 30);
  const secs = t.getTime() / 1000;
  const now = new Date(2026, 5, 15, 9, 0);
  it.each([
    ['Unix seconds', secs, '12 Jun, 08:30'],
    ['milliseconds', t.getTime(), '12 Jun, 08:30'],
    ['Unix seconds as text', String(secs), '12 Jun, 08:30'],
    ['milliseconds as text', String(t.getTime()), '12 Jun, 08:30'],
    ['an ISO text', t.toISOString(), '12 Jun, 08:30'],
    ['a text that is no time', 'soon', ''],
    ['an empty text', '', ''],
  ])('%s', (_, value, want) => expect(relative_day(value, now, true)).toBe(want));

  it('a time that cannot be read formats as nothing instead of throwing', () => {
    for (const f of [fmt.day, fmt.date, fmt.time]) expect(f('not a time')).toBe('');
    expect(time_ago('not a time', now)).toBe('');
    expect(relative_day(secs, 'not a time')).toBe('');
  });
});

describe('time_ago', () => {
  const now = new Date(2026, 5, 15, 12, 0, 0);
  const ago = (s: number) => new Date(now.getTime() - s * 1000);
  it.each([
    [0, 'just now'],
    [59, 'just now'],
    [60, '1 min ago'],
    [3599, '59 min ago'],
    [3600, '1 h ago'],
    [86_399, '23 h ago'],
    [86_400, 'yesterday'],
    [3 * 86_400, '3 days ago'],
    [10 * 86_400, 'on 5 jun'],
  ])('%d seconds ago reads %s', (s, want) => expect(time_ago(ago(s), now)).toBe(want));
  it('never counts a time ahead as negative', () => expect(time_ago(new Date(now.getTime() + 5000), now)).toBe('just now'));
});

describe('fold_text', () => {
  it.each([
    ['Côte d’Ivoire', 'cote d’ivoire'],
    ['Türkiye', 'turkiye'],
    ['ıstanbul', 'istanbul'],
    ['ÅLAND', 'aland'],
  ])('%s folds to %s', (t, want) => expect(fold_text(t)).toBe(want));
});

describe('store text lengths', () => {
  it('counts UTF-16 units, so emoji outside the Basic Multilingual Plane count twice', () => {
    expect(store_length('Calm')).toBe(4);
    expect(store_length('Calm 🧘')).toBe(7);
    expect(store_length('é')).toBe(1);
  });
  it('cuts by whole characters and never splits a surrogate pair', () => {
    expect(cut_to_units('ab🧘cd', 3)).toBe('ab');
    expect(cut_to_units('ab🧘cd', 4)).toBe('ab🧘');
    expect(cut_to_units('abc', 10)).toBe('abc');
  });
});
