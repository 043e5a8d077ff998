import { made_once } from '../kit/fmt';
import { read_json, write_json } from './local';

// Made on the first comparison of two texts: making a collator costs the loading of a screen's
// files several milliseconds, and most never sort by a text.
export const collator = made_once(() => new Intl.Collator(undefined, { sensitivity: 'base', numeric: true }));

// Most texts that tables sort are plain: ASCII letters, digits and spaces. The collator orders
// those as the alphabet without case, with a space before a run of digits and a run of digits
// (by its value, leading zeros aside) before a letter. A plain text's key is a string whose
// code-unit order is that order: lower case, and each run of digits as a character that counts
// its digits, between the space and the letters, then its digits. The collator's compare costs a
// few hundred nanoseconds, so a table of thousands of rows sorts by these keys where both texts
// have one. A language whose collator orders plain texts otherwise (Danish "aa" after "z", Czech
// "ch" after "h") gives no keys, and every text goes to the collator.
// Runs of more digits than this have no key (their character would be a letter).
const LONGEST_RUN = 16;

const is_digit = (c: number) => c >= 48 && c <= 57;

// Read character by character: a table's first sort runs before the page's code is compiled, when
// a loop over the text costs less than the regular expressions that would say the same.
function key_of(text: string): string | null {
  let digits = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (is_digit(c)) digits = true;
    else if (c !== 32 && !(c >= 65 && c <= 90) && !(c >= 97 && c <= 122)) return null;
  }
  const lower = text.toLowerCase();
  if (!digits) return lower;
  let key = '';
  let i = 0;
  while (i < lower.length) {
    let j = i;
    if (!is_digit(lower.charCodeAt(i))) {
      while (j < lower.length && !is_digit(lower.charCodeAt(j))) j++;
      key += lower.slice(i, j);
    } else {
      while (j < lower.length && is_digit(lower.charCodeAt(j))) j++;
      // Leading zeros aside, the run's last digit always kept.
      let first = i;
      while (first < j - 1 && lower.charCodeAt(first) === 48) first++;
      if (j - first > LONGEST_RUN) return null;
      key += String.fromCharCode(0x30 + j - first) + lower.slice(first, j);
    }
    i = j;
  }
  return key;
}

const code_order = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// Whether `c` orders plain texts as their keys do: the probe texts (every letter, every two
// letters, spaces and runs of digits beside them) sorted by their keys must follow one another
// in the collator's order, equal keys being equal texts to it.
export function plain_order_holds(c: Intl.Collator): boolean {
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  const probe = ['', ' ', '  ', '0', '00', '007', '1', '9', '10', '099', '100', 'a 1', 'a1', 'a01', 'a 10', 'a2', 'a2b', 'a 2b', 'a b', 'a  b', 'ab1', 'Ab', 'aB', 'Z9', 'z 9', 'z'];
  for (const x of letters) {
    probe.push(x, x.toUpperCase(), x + ' ', x + '0', x + '5');
    for (const y of letters) probe.push(x + y);
  }
  // Sorted by key without a compare function of ours (a key holds no NUL).
  const keyed = probe.map((t) => key_of(t) + '\0' + t).sort();
  const split = (k: string) => k.split('\0') as [string, string];
  for (let i = 1; i < keyed.length; i++) {
    const [ka, a] = split(keyed[i - 1]);
    const [kb, b] = split(keyed[i]);
    if (Math.sign(c.compare(a, b)) !== code_order(ka, kb)) return false;
  }
  return true;
}

const KEPT_ORDER = 'velmora-plain-order';

// Whether the collator of this page orders plain texts by their keys, as found once for the
// browser and language it runs in and kept in local storage: making the collator and trying it
// costs a table's first sort several milliseconds, and the answer changes only with the language
// or the browser's own rules, which come with its version.
export function plain_order_known(): boolean {
  const of = `${navigator.language} ${navigator.userAgent}`;
  const kept = read_json<{ of?: unknown; holds?: unknown } | null>(KEPT_ORDER, null);
  if (kept && kept.of === of && typeof kept.holds === 'boolean') return kept.holds;
  const holds = plain_order_holds(collator());
  write_json(KEPT_ORDER, { of, holds });
  return holds;
}

export const plain_order = made_once(plain_order_known);

// The plain key of a text (above), or null: the text is not plain, or the collator's language
// orders plain texts otherwise.
export function plain_order_key(text: string): string | null {
  return plain_order() ? key_of(text) : null;
}

export type SortKey<T> = [get: (r: T) => unknown, dir: 'asc' | 'desc'];

const missing = (v: unknown) => v === null || v === undefined || v === '';

// One key's comparison of rows `a` and `b` by their places, or null for a key that no row has,
// which never tells two rows apart. A key whose values are of both kinds (or neither) is not
// ordered one way: a number and a text tie.
type Column = { compare: (a: number, b: number) => number; mixed: boolean } | null;

// Plain loops, not the arrays' and typed arrays' functions: the first sort runs while the page's
// code is not compiled yet, when those cost several times as much.
function column_of(values: unknown[], dir: 'asc' | 'desc'): Column {
  const sign = dir === 'asc' ? 1 : -1;
  const count = values.length;
  const has = new Uint8Array(count);
  let any = false;
  let numbers = true;
  let texts = true;
  for (let i = 0; i < count; i++) {
    const v = values[i];
    if (missing(v)) continue;
    has[i] = 1;
    any = true;
    if (typeof v !== 'number') numbers = false;
    if (typeof v !== 'string') texts = false;
  }
  if (!any) return null;
  // A missing value goes last whichever the direction.
  const apart = (a: number) => (has[a] ? -1 : 1);
  if (numbers) {
    const n = new Float64Array(count);
    for (let i = 0; i < count; i++) if (has[i]) n[i] = values[i] as number;
    return { compare: (a, b) => (has[a] & has[b] ? sign * (n[a] - n[b]) : has[a] | has[b] ? apart(a) : 0), mixed: false };
  }
  if (texts) {
    // A text's key is made at its first comparison: a table's first rows (below) compare by the
    // texts only the rows that the keys before them leave tied.
    const keys = new Array<string | null | undefined>(count);
    const key = (i: number) => {
      let k = keys[i];
      if (k === undefined) keys[i] = k = plain_order_key(values[i] as string);
      return k;
    };
    const compare = (a: number, b: number) => {
      if (!(has[a] & has[b])) return has[a] | has[b] ? apart(a) : 0;
      const ka = key(a);
      const kb = key(b);
      return sign * (ka !== null && kb !== null ? code_order(ka, kb) : collator().compare(values[a] as string, values[b] as string));
    };
    return { compare, mixed: false };
  }
  const compare = (a: number, b: number) => {
    if (!(has[a] & has[b])) return has[a] | has[b] ? apart(a) : 0;
    const x = values[a];
    const y = values[b];
    return sign * (typeof x === 'string' && typeof y === 'string' ? collator().compare(x, y) : (x as number) - (y as number));
  };
  return { compare, mixed: true };
}

// The comparison of two rows by their places, key after key (ties left at 0), and whether a key
// is of mixed values.
function places_order<T>(rows: readonly T[], keys: SortKey<T>[]): { compare: (a: number, b: number) => number; mixed: boolean } {
  const columns: ((a: number, b: number) => number)[] = [];
  let mixed = false;
  for (const [get, dir] of keys) {
    const values = new Array<unknown>(rows.length);
    for (let i = 0; i < rows.length; i++) values[i] = get(rows[i]);
    const column = column_of(values, dir);
    if (column === null) continue;
    columns.push(column.compare);
    mixed ||= column.mixed;
  }
  const compare = (a: number, b: number) => {
    for (let k = 0; k < columns.length; k++) {
      const d = columns[k](a, b);
      // Like `a || b`: a tie (or NaN) goes on to the next key.
      if (d) return d;
    }
    return 0;
  };
  return { compare, mixed };
}

// The rows in the order of comparing by each key in turn as compare_by does (a missing value
// last either way, texts by the collator, numbers by value; ties keep their order), each key read
// once for each row instead of at every comparison, and texts compared by their plain keys where
// both have one.
export function sorted_by<T>(rows: readonly T[], keys: SortKey<T>[]): T[] {
  return sorted_places(rows, places_order(rows, keys).compare);
}

function sorted_places<T>(rows: readonly T[], compare: (a: number, b: number) => number): T[] {
  const order = rows.map((_, i) => i);
  order.sort(compare);
  return order.map((i) => rows[i]);
}

// The rows in an order whose first `count` rows are sorted_by's first `count`, the others after
// them in their own order: for a table's first frame, which draws no more rows than that. Each
// row is compared once with the last of the first rows found so far instead of sorting the
// table's thousands, ties going to the earlier row as in sorted_by's stable sort. A key of mixed
// values sorts them all.
export function first_rows_by<T>(rows: readonly T[], keys: SortKey<T>[], count: number): T[] {
  if (rows.length <= count * 2) return sorted_by(rows, keys);
  const { compare, mixed } = places_order(rows, keys);
  if (mixed) return sorted_places(rows, compare);
  const before = (a: number, b: number) => {
    const d = compare(a, b);
    return d ? d < 0 : a < b;
  };
  // The first rows found so far, in order.
  const first: number[] = [];
  for (let i = 0; i < rows.length; i++) {
    if (first.length === count && !before(i, first[count - 1])) continue;
    let lo = 0;
    let hi = first.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (before(i, first[mid])) hi = mid;
      else lo = mid + 1;
    }
    first.splice(lo, 0, i);
    if (first.length > count) first.pop();
  }
  const taken = new Uint8Array(rows.length);
  const out: T[] = [];
  for (let j = 0; j < first.length; j++) {
    taken[first[j]] = 1;
    out.push(rows[first[j]]);
  }
  for (let i = 0; i < rows.length; i++) if (!taken[i]) out.push(rows[i]);
  return out;
}
