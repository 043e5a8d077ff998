// The discover tab's rows: why each keyword is offered, the filters and the sort.
import type { Answer, Popularity } from '../../../frame/answer_schemas';
import { compare_by } from '../../../frame/helpers';

export type DiscoverAnswer = Answer<'discover'>;
export type DiscoverRow = DiscoverAnswer['rows'][number];

export const REASONS = ['rivals', 'yours', 'text', 'store'] as const;

export const WHY_TEXT: Record<string, string> = {
  yours: 'You rank, not tracked',
  rivals: 'Competitors rank, you don’t',
  text: 'In the store texts',
  store: 'App Store suggestion',
};

export const REASON_LABELS: Record<string, string> = { ...WHY_TEXT, text: 'In store texts', store: 'Store suggestions' };

export type DiscoverFilter = { reason: string; search: string; apps: number[] };

export function discover_rows(answer: DiscoverAnswer, f: DiscoverFilter): DiscoverRow[] {
  const q = f.search.trim().toLowerCase();
  return answer.rows.filter(
    (r) =>
      f.apps.every((i) => (r.places[i] ?? 0) > 0) &&
      (f.reason === 'all' || r.why.includes(f.reason)) &&
      (!q || r.text.toLowerCase().includes(q)),
  );
}

// The rows that pass the app filter, counted by reason (and all of them).
export function reason_counts(answer: DiscoverAnswer, apps: number[]): Record<string, number> {
  const rows = discover_rows(answer, { reason: 'all', search: '', apps });
  const out: Record<string, number> = { all: rows.length };
  for (const r of REASONS) out[r] = rows.filter((x) => x.why.includes(r)).length;
  return out;
}

const known = (p: Popularity | null) => (p?.state === 'known' ? p.value : null);
const place = (v: number | null | undefined) => (typeof v === 'number' && v > 0 ? v : null);

// Sorted only when a column sort is chosen; rows without a value last.
export function sort_discover(rows: DiscoverRow[], sort: { id: string; dir: 'asc' | 'desc' } | undefined): DiscoverRow[] {
  if (!sort) return rows;
  const get =
    sort.id === 'text'
      ? (r: DiscoverRow) => r.text
      : sort.id === 'popularity'
        ? (r: DiscoverRow) => known(r.popularity)
        : sort.id === 'difficulty'
          ? (r: DiscoverRow) => r.difficulty
          : sort.id.startsWith('app-')
            ? (r: DiscoverRow) => place(r.places[Number(sort.id.slice(4))])
            : null;
  return get ? [...rows].sort(compare_by(get, sort.dir)) : rows;
}

// The words a user selected inside a keyword, as they would be added.
export function picked_words(selection: string): string | null {
  const t = selection
    .trim()
    .toLowerCase()
    .replace(/\s+/g, ' ')
    .replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');
  return [...t].length >= 2 ? t : null;
}

// The box of the word picker: 6 px under the selection, its left edge at least 260 px from the
// window's right edge.
export function picker_place(rect: { left: number; bottom: number }, windowWidth: number): { left: number; top: number } {
  return { left: Math.max(0, Math.min(rect.left, windowWidth - 260)), top: rect.bottom + 6 };
}
