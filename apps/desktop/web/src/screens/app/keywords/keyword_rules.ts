// The rules the keyword screens share: the table's default look, the filter and its test, the sort
// keys, and the classifier that tells the user's own brand words from the competitors'.
import { rank_value } from '../../../frame/helpers';
import { first_rows_by, sorted_by, type SortKey as OrderKey } from '../../../frame/sorting';
import type { Id } from '../../../frame/types';
import type { KeywordRow, Popularity, Product, RankState } from '../../../frame/answer_schemas';

export type { KeywordRow };
export type RankRecord = RankState;
export type PopularityRecord = Popularity;

export type ColumnId = 'popularity' | 'suggested' | 'difficulty' | 'rank' | 'total' | 'trend' | 'top' | 'checked' | 'best' | 'note';
export type SortKey = ColumnId | 'text' | 'change';
export type RowHeight = 'compact' | 'normal' | 'roomy';
export type TableLook = { order: ColumnId[]; hidden: ColumnId[]; height: RowHeight; sort: { key: SortKey; dir: 'asc' | 'desc' } };

export const KEYWORD_VIEW_DEFAULT: TableLook = {
  order: ['popularity', 'suggested', 'difficulty', 'rank', 'total', 'trend', 'top', 'checked', 'best', 'note'],
  hidden: ['checked', 'best', 'note'],
  height: 'normal',
  sort: { key: 'rank', dir: 'asc' },
};

export const KEYWORD_COLUMN_LABELS: Record<ColumnId, string> = {
  popularity: 'Popularity',
  suggested: 'Suggested at',
  difficulty: 'Difficulty',
  rank: 'Rank and change',
  total: 'Results',
  trend: '30 days',
  top: 'Top apps',
  checked: 'Last checked',
  best: 'Best in 30 days',
  note: 'Note',
};

export const ROW_HEIGHTS: Record<RowHeight, number> = { compact: 36, normal: 45, roomy: 56 };

const COLUMNS = new Set<string>(KEYWORD_VIEW_DEFAULT.order);
const HEIGHTS = new Set<string>(Object.keys(ROW_HEIGHTS));
const SORT_KEYS = new Set<string>([...KEYWORD_VIEW_DEFAULT.order, 'text']);

// The look kept for a product, completed from the default: columns missing from a stored order are
// appended in the default order, hidden when the default hides them; unknown entries are dropped.
export function table_look(stored: unknown): TableLook {
  const s = (stored && typeof stored === 'object' ? stored : {}) as Partial<Record<keyof TableLook, unknown>>;
  const base = KEYWORD_VIEW_DEFAULT;
  if (!Array.isArray(s.order)) {
    const hidden = Array.isArray(s.hidden) ? ((s.hidden as unknown[]).filter((c): c is ColumnId => typeof c === 'string' && COLUMNS.has(c))) : [...base.hidden];
    return { order: [...base.order], hidden, height: height_of(s.height), sort: sort_of(s.sort) };
  }
  const order = [...new Set((s.order as unknown[]).filter((c): c is ColumnId => typeof c === 'string' && COLUMNS.has(c)))];
  const missing = base.order.filter((c) => !order.includes(c));
  const stored_hidden = Array.isArray(s.hidden) ? ((s.hidden as unknown[]).filter((c): c is ColumnId => typeof c === 'string' && COLUMNS.has(c))) : base.hidden.filter((c) => order.includes(c));
  const hidden = [...new Set([...stored_hidden, ...missing.filter((c) => base.hidden.includes(c))])];
  return { order: [...order, ...missing], hidden, height: height_of(s.height), sort: sort_of(s.sort) };
}

function height_of(h: unknown): RowHeight {
  return typeof h === 'string' && HEIGHTS.has(h) ? (h as RowHeight) : KEYWORD_VIEW_DEFAULT.height;
}

function sort_of(s: unknown): TableLook['sort'] {
  const v = s as { key?: unknown; dir?: unknown } | null | undefined;
  if (v && typeof v.key === 'string' && SORT_KEYS.has(v.key) && (v.dir === 'asc' || v.dir === 'desc')) return { key: v.key as SortKey, dir: v.dir };
  return { ...KEYWORD_VIEW_DEFAULT.sort };
}

export type ChangeKind = 'up' | 'down' | 'new' | 'left';
export type BrandClass = 'mine' | 'rival' | 'none';
export type KeywordFilter = {
  text: string;
  popularity: [number, number];
  difficulty: [number, number];
  rank: [number, number];
  change: ChangeKind[];
  tags: Id[];
  brand: BrandClass[];
};

export const KEYWORD_FILTER_DEFAULT: KeywordFilter = {
  text: '',
  popularity: [0, 100],
  difficulty: [0, 100],
  rank: [1, 200],
  change: [],
  tags: [],
  brand: [],
};

const range_changed = (r: [number, number], d: [number, number]) => r[0] !== d[0] || r[1] !== d[1];
const inside = (v: number | null | undefined, r: [number, number]) => typeof v === 'number' && v >= r[0] && v <= r[1];

export function filter_count(f: KeywordFilter): number {
  const d = KEYWORD_FILTER_DEFAULT;
  return [
    f.text !== d.text,
    range_changed(f.popularity, d.popularity),
    range_changed(f.difficulty, d.difficulty),
    range_changed(f.rank, d.rank),
    f.change.length > 0,
    f.tags.length > 0,
    f.brand.length > 0,
  ].filter(Boolean).length;
}

// The last two checked days of the trend: [before, last].
function last_two(trend: KeywordRow['trend']): [number, number] | null {
  const days = (trend ?? []).filter((v): v is number => v !== null && v !== undefined);
  return days.length >= 2 ? [days[days.length - 2], days[days.length - 1]] : null;
}

export function change_of(row: KeywordRow, kind: ChangeKind): boolean {
  const c = row.change ?? 0;
  if (kind === 'up') return c > 0;
  if (kind === 'down') return c < 0;
  const two = last_two(row.trend);
  if (!two) return false;
  return kind === 'new' ? two[0] === 0 && two[1] !== 0 : two[0] !== 0 && two[1] === 0;
}

export type BrandClassifier = (row: KeywordRow) => 'mine' | 'rival' | null;

export function keyword_matches(row: KeywordRow, f: KeywordFilter, brand?: BrandClassifier): boolean {
  const d = KEYWORD_FILTER_DEFAULT;
  if (f.text) {
    const hay = [row.text, row.translation ?? '', row.note ?? ''].join(' ').toLowerCase();
    if (!hay.includes(f.text.toLowerCase())) return false;
  }
  if (range_changed(f.popularity, d.popularity)) {
    const p = row.popularity;
    if (p?.state !== 'known' || !inside(p.value, f.popularity)) return false;
  }
  if (range_changed(f.difficulty, d.difficulty) && !inside(row.difficulty?.value, f.difficulty)) return false;
  if (range_changed(f.rank, d.rank) && !inside(rank_value(row.rank), f.rank)) return false;
  if (f.tags.length && !row.tags.some((t) => f.tags.some((x) => String(x) === String(t)))) return false;
  if (brand && f.brand.length && !f.brand.includes(brand(row) ?? 'none')) return false;
  if (f.change.length && !f.change.some((k) => change_of(row, k))) return false;
  return true;
}

// A 30-day trend as the sparkline draws it: a day without a rank (null, or 0 for not found) is a gap.
export const spark_values = (trend: KeywordRow['trend']): number[] => (trend ?? []).map((v) => (typeof v === 'number' && v > 0 ? v : NaN));
// Whether the trend has enough ranked days to draw a line.
export const spark_drawn = (trend: KeywordRow['trend']): boolean => spark_values(trend).filter(Number.isFinite).length > 1;

export function best_of(trend: KeywordRow['trend']): number | undefined {
  const ranks = (trend ?? []).filter((v): v is number => typeof v === 'number' && v > 0);
  return ranks.length ? Math.min(...ranks) : undefined;
}

export const KEYWORD_SORT: Record<SortKey, (r: KeywordRow) => number | string | undefined> = {
  text: (r) => r.text,
  popularity: (r) => (r.popularity?.state === 'known' && typeof r.popularity.value === 'number' ? r.popularity.value : undefined),
  difficulty: (r) => r.difficulty?.value ?? undefined,
  suggested: (r) => (r.suggested && r.suggested.letters ? r.suggested.letters * 100 + (r.suggested.place ?? 0) : undefined),
  rank: (r) => rank_value(r.rank),
  change: (r) => r.change ?? undefined,
  total: (r) => r.total ?? undefined,
  checked: (r) => r.checkedAt ?? undefined,
  best: (r) => best_of(r.trend),
  note: (r) => (r.note ? r.note : undefined),
  trend: () => undefined,
  top: () => undefined,
};

// The table's order: the chosen key in the chosen direction (rows without a value last either way),
// then popularity from high to low, then the text.
const sort_keys = (sort: TableLook['sort']): OrderKey<KeywordRow>[] => [
  [KEYWORD_SORT[sort.key], sort.dir],
  [KEYWORD_SORT.popularity, 'desc'],
  [KEYWORD_SORT.text, 'asc'],
];

export function sort_rows(rows: KeywordRow[], sort: TableLook['sort']): KeywordRow[] {
  return sorted_by(rows, sort_keys(sort));
}

// The rows in an order whose first `count` rows are those of sort_rows, for the table's first
// frame, which draws no more: the rest follow unsorted.
export function first_rows_order(rows: KeywordRow[], sort: TableLook['sort'], count: number): KeywordRow[] {
  return first_rows_by(rows, sort_keys(sort), count);
}

// Lower case, compatibility-decomposed without combining marks, every run of characters that are not
// letters or digits one space, trimmed. An ASCII text (most keywords) has nothing to decompose and
// no letters or digits beyond a-z and 0-9, so it skips the Unicode steps.
const ASCII = /^\p{ASCII}*$/u;

export function brand_text(text: string): string {
  if (ASCII.test(text))
    return text
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, ' ')
      .trim();
  return text
    .toLowerCase()
    .normalize('NFKD')
    .replace(/\p{M}/gu, '')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

function brand_word(name: string | null | undefined): string {
  if (!name) return '';
  const cut = name.split(/[:\-–—|]/)[0];
  return brand_text(cut);
}

function words_of(names: (string | null | undefined)[]): string[] {
  return [...new Set(names.map(brand_word).filter((w) => w.length >= 3))];
}

const holds = (text: string, word: string) => ` ${text} `.includes(` ${word} `);

type BrandProduct = Pick<Product, 'name' | 'ios' | 'play' | 'rivals'>;

export function brand_words(product: BrandProduct): { own: string[]; rival: string[] } {
  const own = words_of([product.name, product.ios?.name, product.play?.name]);
  const rival = words_of(product.rivals.flatMap((r) => [r.name, r.ios?.name, r.play?.name])).filter((w) => !own.includes(w) && !w.includes(' '));
  return { own, rival };
}

// The words found as `holds` finds them in an ASCII text's brand_text, by one expression over the
// text in lower case: each word's letters and digits, with other characters or an end before and
// after it and between its parts. A word beyond ASCII is never in such a text.
function ascii_words(words: string[]): RegExp | null {
  const plain = words.filter((w) => /^[a-z0-9 ]+$/.test(w));
  if (!plain.length) return null;
  return new RegExp(`(?:^|[^a-z0-9])(?:${plain.map((w) => w.split(' ').join('[^a-z0-9]+')).join('|')})(?![a-z0-9])`);
}

// The classifier keeps each row's class, so the table's counts and filter classify a row once for
// as long as the row and the classifier last (a refresh keeps the rows that did not change).
export function brand_of(product: BrandProduct, tag_name: (id: Id) => string | undefined): BrandClassifier {
  const { own, rival } = brand_words(product);
  const own_ascii = ascii_words(own);
  const rival_ascii = ascii_words(rival);
  const kept = new WeakMap<KeywordRow, 'mine' | 'rival' | null>();
  const classify = (row: KeywordRow): 'mine' | 'rival' | null => {
    if (row.tags.length) {
      const names = row.tags.map((t) => (tag_name(t) ?? '').trim().toLowerCase());
      if (names.includes('not brand')) return null;
      if (names.includes('brand')) return 'mine';
    }
    if (!own.length && !rival.length) return null;
    if (ASCII.test(row.text)) {
      const lower = row.text.toLowerCase();
      return own_ascii?.test(lower) ? 'mine' : rival_ascii?.test(lower) ? 'rival' : null;
    }
    const text = brand_text(row.text);
    if (own.some((w) => holds(text, w))) return 'mine';
    if (rival.some((w) => holds(text, w))) return 'rival';
    return null;
  };
  return (row) => {
    let c = kept.get(row);
    if (c === undefined) kept.set(row, (c = classify(row)));
    return c;
  };
}

// Saved views of the filter, kept per product in local storage.
export type SavedView = { name: string; filter: Partial<KeywordFilter> };

export const views_key = (product: Id) => `velmora-views-${product}`;

export function load_views(product: Id, storage: Storage = localStorage): SavedView[] {
  try {
    const v: unknown = JSON.parse(storage.getItem(views_key(product)) ?? '[]');
    const saved = (x: unknown): x is SavedView => !!x && typeof x === 'object' && typeof (x as SavedView).name === 'string' && !!(x as SavedView).filter && typeof (x as SavedView).filter === 'object';
    return Array.isArray(v) ? v.filter(saved) : [];
  } catch {
    return [];
  }
}

// A blank name saves nothing; a name that exists replaces that view, which moves to the end.
export function save_view(views: SavedView[], name: string, filter: KeywordFilter): SavedView[] {
  const n = name.trim();
  if (!n) return views;
  return [...views.filter((v) => v.name !== n), { name: n, filter }];
}

export function apply_view(view: SavedView): KeywordFilter {
  return { ...KEYWORD_FILTER_DEFAULT, ...view.filter };
}

export type TableCounts = { first: number; top10: number; ranked: number; out: number; waiting: number; mine: number; latest: number | null };

export function table_counts(rows: KeywordRow[], brand?: BrandClassifier): TableCounts {
  const c: TableCounts = { first: 0, top10: 0, ranked: 0, out: 0, waiting: 0, mine: 0, latest: null };
  for (const r of rows) {
    const v = rank_value(r.rank);
    if (v !== undefined) {
      c.ranked++;
      if (v === 1) c.first++;
      if (v <= 10) c.top10++;
    } else if (r.rank?.state === 'not_in_results') c.out++;
    else c.waiting++;
    if (brand?.(r) === 'mine') c.mine++;
    if (typeof r.checkedAt === 'number' && (c.latest === null || r.checkedAt > c.latest)) c.latest = r.checkedAt;
  }
  return c;
}

// The toolbar sentence as parts, numbers marked to be shown bold.
export function counts_sentence(c: TableCounts, shown: number): (string | number)[] {
  const out: (string | number)[] = [c.first, ' at number 1 ', c.top10, ' in the top 10 ', c.ranked, ' ranked ', c.out, ' not in results'];
  if (c.waiting > 0) out.push(' ', c.waiting, ' waiting');
  if (c.mine > 0) out.push(' ', c.mine, ' with your name ', shown - c.mine, ' without it');
  return out;
}

export const plural = (n: number, one: string, many = one + 's') => `${n} ${n === 1 ? one : many}`;

const THE = /^(united|netherlands|czech|phil|bah|mald)/i;

export function empty_title(country_name: string, platform: string, device_label: string): string {
  const device = platform === 'iphone' ? '' : `${device_label} `;
  return `No ${device}keywords in ${THE.test(country_name) ? 'the ' : ''}${country_name} yet`;
}

// The first country in row order other than the current one, with the ids of its rows.
export function copy_source(rows: KeywordRow[], country: string): { country: string; ids: Id[] } | null {
  const other = rows.find((r) => r.country !== country);
  if (!other) return null;
  return { country: other.country, ids: rows.filter((r) => r.country === other.country).map((r) => r.id) };
}

// Moves a column before another (a drop onto a line) or one place up or down (the arrow keys).
export function move_column(order: ColumnId[], col: ColumnId, to: ColumnId | -1 | 1): ColumnId[] {
  const at = order.indexOf(col);
  if (at < 0) return order;
  const rest = order.filter((c) => c !== col);
  if (to === -1 || to === 1) {
    const place = Math.max(0, Math.min(rest.length, at + to));
    return [...rest.slice(0, place), col, ...rest.slice(place)];
  }
  const before = rest.indexOf(to);
  if (before < 0 || to === col) return order;
  return [...rest.slice(0, before), col, ...rest.slice(before)];
}

// Whether a tag is on every picked row; choosing it then takes it off, else puts it on all.
export function tag_on_all(rows: KeywordRow[], picked: Set<string>, tag: Id): boolean {
  const sel = rows.filter((r) => picked.has(String(r.id)));
  return sel.length > 0 && sel.every((r) => r.tags.some((t) => String(t) === String(tag)));
}

// Columns dropped, in this order, while the table is narrower than its columns.
export const DROP_ORDER: ColumnId[] = ['note', 'checked', 'best', 'top', 'total', 'trend'];
