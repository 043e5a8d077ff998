import { afterEach, describe, expect, it } from 'vitest';
import { compare_by } from './helpers';
import { collator, first_rows_by, plain_order_holds, plain_order_known, plain_order_key, sorted_by } from './sorting';

type R = { n: number | null; t: string | null; i: number };

// Texts that tell the plain keys' order from the collator's wherever the two could part: case,
// digit runs of each length with and without leading zeros, spaces, texts beyond ASCII (which go
// to the collator) and missing ones.
const TEXTS = ['b', 'B', 'a', 'a2', 'a10', 'a02', 'a 2', 'a  2', 'a2b', 'a 10', '10', '9', '007', '7', 'zz', 'z 9', 'Zebra', 'zebra 1', 'ábc', 'abc', 'abd', 'Ärger', 'apple-pie', 'apple pie', 'x'.repeat(3) + '12345678901234567890', 'xxx12345678901234567891', '', null];

function rows(): R[] {
  return TEXTS.map((t, i) => ({ t, i, n: i % 3 === 0 ? null : i % 4 }));
}

// The order the comparers give, one key after another (a tie going on to the next key).
function by_comparers(list: R[], keys: [(r: R) => unknown, 'asc' | 'desc'][]): R[] {
  const cs = keys.map(([get, dir]) => compare_by(get, dir));
  return [...list].sort((a, b) => {
    for (const c of cs) {
      const d = c(a, b);
      if (d) return d;
    }
    return 0;
  });
}

describe('sorted_by', () => {
  it.each([
    ['text ascending', [[(r: R) => r.t, 'asc']]],
    ['text descending', [[(r: R) => r.t, 'desc']]],
    ['a number with ties, then text', [[(r: R) => r.n, 'asc'], [(r: R) => r.t, 'asc']]],
    ['a number descending, then text descending', [[(r: R) => r.n, 'desc'], [(r: R) => r.t, 'desc']]],
    ['numbers and texts in one key', [[(r: R) => (r.i % 2 ? r.t : r.n), 'asc']]],
    ['a key no row has, then text', [[() => null, 'asc'], [(r: R) => r.t, 'asc']]],
  ] as [string, [(r: R) => unknown, 'asc' | 'desc'][]][])('orders as the comparers do: %s', (_, keys) => {
    const list = rows();
    expect(sorted_by(list, keys).map((r) => r.i)).toEqual(by_comparers(list, keys).map((r) => r.i));
  });

  // A table's first frame: its first rows are the whole order's, ties in the rows' order, and
  // every row comes once. The rows are repeated so that the first rows are fewer than half.
  it.each([
    ['text ascending', [[(r: R) => r.t, 'asc']], 5],
    ['text descending', [[(r: R) => r.t, 'desc']], 9],
    ['a number with ties, then text', [[(r: R) => r.n, 'asc'], [(r: R) => r.t, 'asc']], 7],
    ['a number descending, then text descending', [[(r: R) => r.n, 'desc'], [(r: R) => r.t, 'desc']], 12],
    ['numbers and texts in one key', [[(r: R) => (r.i % 2 ? r.t : r.n), 'asc']], 10],
    ['a key no row has, then text', [[() => null, 'asc'], [(r: R) => r.t, 'asc']], 6],
    ['ties on every key', [[() => 'same', 'asc']], 8],
    ['one first row', [[(r: R) => r.n, 'desc']], 1],
  ] as [string, [(r: R) => unknown, 'asc' | 'desc'][], number][])('first rows as sorted_by has them: %s', (_, keys, count) => {
    const list = [...rows(), ...rows(), ...rows()].map((r, i) => ({ ...r, i }));
    const got = first_rows_by(list, keys, count);
    expect(got.slice(0, count).map((r) => r.i)).toEqual(sorted_by(list, keys).slice(0, count).map((r) => r.i));
    expect(got.map((r) => r.i).sort((a, b) => a - b)).toEqual(list.map((r) => r.i));
  });

  it('keeps the order of rows that tie on every key', () => {
    const list = rows().map((r) => ({ ...r, t: 'same' }));
    expect(sorted_by(list, [[(r) => r.t, 'asc']]).map((r) => r.i)).toEqual(list.map((r) => r.i));
  });

  it.each([
    ['plain text in lower case', 'Keyword Tool', 'keyword tool'],
    ['a digit run counted, leading zeros dropped', 'a007b', 'a17b'],
    ['a run of zeros keeps one', 'x000', 'x10'],
    ['beyond ASCII: none', 'café', null],
    ['punctuation: none', 'a-b', null],
    ['a run longer than sixteen digits: none', 'n' + '1'.repeat(17), null],
  ])('plain key: %s', (_, text, key) => {
    expect(plain_order_key(text)).toBe(key);
  });
});

describe('the plain order of a language', () => {
  afterEach(() => localStorage.clear());

  it.each([
    ['English', 'en', true],
    ['Danish, whose "aa" comes after "z"', 'da', false],
    ['Czech, whose "ch" comes after "h"', 'cs', false],
  ])('%s', (_, language, holds) => {
    expect(plain_order_holds(new Intl.Collator(language, { sensitivity: 'base', numeric: true }))).toBe(holds);
  });

  it('is found once for a language and browser, then read back', () => {
    const of = `${navigator.language} ${navigator.userAgent}`;
    expect(plain_order_holds(collator())).toBe(true);
    // A kept answer is taken as it is, without trying the collator again.
    localStorage.setItem('velmora-plain-order', JSON.stringify({ of, holds: false }));
    expect(plain_order_known()).toBe(false);
    // One kept for another language or browser is found again, and the new answer kept.
    localStorage.setItem('velmora-plain-order', JSON.stringify({ of: 'da Other/1', holds: false }));
    expect(plain_order_known()).toBe(true);
    expect(JSON.parse(localStorage.getItem('velmora-plain-order')!)).toEqual({ of, holds: true });
    // A damaged entry is found again too.
    localStorage.setItem('velmora-plain-order', '{');
    expect(plain_order_known()).toBe(true);
  });
});
