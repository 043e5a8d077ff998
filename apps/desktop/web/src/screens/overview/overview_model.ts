// The overview's answer and the pure choices the screen makes from it.
import type { Answer, KeywordMove, Product, SpreadRow, StoreApp } from '../../frame/answer_schemas';

export type { KeywordMove, SpreadRow };
export type Overview = Answer<'overview'>;
export type ChartSpot = Overview['charts'][number];
export type RivalChange = Overview['rivals'][number];

export const MOVE_LISTS = [
  { key: 'entered', title: 'Entered the top 10', brand: true, head: true },
  { key: 'up', title: 'Moved up' },
  { key: 'down', title: 'Moved down' },
  { key: 'leftTop', title: 'Left the top 10' },
  { key: 'gone', title: 'Left the results', gone: true },
] as const satisfies readonly { key: keyof Overview; title: string; brand?: boolean; head?: boolean; gone?: boolean }[];

export const MOVE_ROWS_SHUT = 6;
export const RIVAL_ROWS = 8;
export const CHART_ROWS = 12;

// The apps the overview covers: every product that is not an idea, in library order.
export function overview_apps(products: Product[]): Product[] {
  return products.filter((p) => p.kind !== 'idea');
}

export function product_picture(p: Product | undefined): StoreApp | null {
  return p?.ios ?? p?.play ?? null;
}

// The engine takes no product for "all apps".
export function overview_args(app: string, days: string): { product: number | null; days: number } {
  return { product: app === 'all' ? null : Number(app), days: Number(days) };
}

export function nothing_moved(o: Overview): boolean {
  return MOVE_LISTS.every((l) => (o[l.key]).length === 0);
}

// The empty state's words: whether any rank is known yet (waiting keywords do not count).
export function empty_words(spread: SpreadRow[]): { title: string; text: string } {
  const known = spread.some((s) => s.first + s.top + s.ranked + s.out > 0);
  return known
    ? { title: 'Nothing moved', text: 'Moves show from the second day on. Choose a longer time to see more.' }
    : { title: 'The first check is on its way', text: 'Numbers on the right fill up as results come in. Moves need a second day.' };
}

// The rows a move list shows, and the text of its button (null when there is none).
export function move_rows<T>(rows: T[], open: boolean): { shown: T[]; more: string | null } {
  if (rows.length <= MOVE_ROWS_SHUT) return { shown: rows, more: null };
  return open ? { shown: rows, more: 'Show fewer' } : { shown: rows.slice(0, MOVE_ROWS_SHUT), more: `Show ${rows.length - MOVE_ROWS_SHUT} more` };
}

// Chart places of the chosen app (or all), only rows with a place, at most twelve.
export function chart_rows(rows: ChartSpot[], app: string): ChartSpot[] {
  return rows
    .filter((r) => app === 'all' || String(r.productId) === app)
    .filter((r) => r.free != null || r.grossing != null || r.paid != null)
    .slice(0, CHART_ROWS);
}

export type Segment = { key: 'first' | 'top' | 'ranked' | 'out'; value: number; share: number };

// The spread bar's segments in drawing order; each share is of the whole, a zero whole counts as one.
export function spread_segments(s: SpreadRow): Segment[] {
  const total = s.first + s.top + s.ranked + s.out + s.waiting || 1;
  const parts: [Segment['key'], number][] = [
    ['first', s.first],
    ['top', s.top],
    ['ranked', s.ranked],
    ['out', s.out + s.waiting],
  ];
  return parts.filter(([, v]) => v > 0).map(([key, value]) => ({ key, value, share: value / total }));
}

export function spread_label(s: SpreadRow): string {
  return `${s.first} at number 1, ${s.top} more in the top 10, ${s.ranked} more ranked, ${s.out} not in the results`;
}

// A competitor change's name: the product's competitor of that id, else the store app's name.
export function rival_name(change: RivalChange, products: Product[]): string {
  const p = products.find((x) => String(x.id) === String(change.productId));
  const r = p?.rivals.find((x) => String(x.id) === String(change.rivalId));
  return r?.name ?? change.app.name;
}

// A day text (YYYY-MM-DD) as a local time at noon, so a relative day never slips across midnight.
export function day_at_noon(day: string): Date {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, (m ?? 1) - 1, d ?? 1, 12);
}
