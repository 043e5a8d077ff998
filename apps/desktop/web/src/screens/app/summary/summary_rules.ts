// What the Summary tab decides without the screen: the keyword tiles, the release markers on the
// chart, the happenings' headings and icons, and the new ratings of the week.
import type { IconName } from '../../../kit/Icon';
import type { Answer, SpreadRow } from '../../../frame/answer_schemas';
import { day_range } from '../../../frame/helpers';
import { fmt } from '../../../kit/fmt';

export type Spread = Pick<SpreadRow, 'keywords' | 'first' | 'top' | 'ranked' | 'out' | 'waiting'>;

export type TileGroup = { label: string; count: number; squares: number };

export const MOST_SQUARES = 24;

// The keyword groups as squares: one square stands for `scale` keywords, so the largest group
// never needs more than 24.
export function keyword_tiles(s: Spread): { groups: TileGroup[]; scale: number; tip: string | null } {
  const counts: [string, number][] = [
    ['1', s.first],
    ['2–10', s.top],
    ['11+', s.ranked],
    ['None', s.out + s.waiting],
  ];
  const largest = Math.max(0, ...counts.map(([, c]) => c));
  const scale = Math.max(1, Math.ceil(largest / MOST_SQUARES));
  return {
    groups: counts.map(([label, count]) => ({ label, count, squares: Math.ceil(count / scale) })),
    scale,
    tip: scale > 1 ? `One tile is ${scale} keywords` : null,
  };
}

export function ranked_text(s: Spread | null | undefined): string {
  if (!s || s.keywords === 0) return 'None yet';
  return `${fmt.n(s.first + s.top + s.ranked)} of ${fmt.n(s.keywords)} ranked`;
}

export type PageChange = Answer<'page.changes'>[number];

// One marker per released version: the first time each version shows in the changes, at its day
// when that day is inside the chart.
export function version_markers(changes: Pick<PageChange, 'day' | 'what' | 'after'>[], from: string, n: number): { index: number; label: string }[] {
  const days = day_range(from, n);
  const seen = new Set<string>();
  const out: { index: number; label: string }[] = [];
  const versions = changes.filter((c) => c.what === 'version' && c.after).sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0));
  for (const c of versions) {
    const v = c.after as string;
    if (seen.has(v)) continue;
    seen.add(v);
    const index = days.indexOf(c.day);
    if (index >= 0) out.push({ index, label: v });
  }
  return out;
}

export function happenings_heading(days: number): string {
  return days === 7 ? 'This week' : `Last ${days} days`;
}

const KIND_ICONS: Record<string, IconName> = {
  version: 'storefront',
  chart: 'list-numbers',
  rating: 'star',
  keyword: 'magnifying-glass',
  text: 'note-pencil',
  rival: 'storefront',
};

export function happening_icon(kind: string): IconName {
  return KIND_ICONS[kind] ?? 'storefront';
}

// New ratings of the last seven days, or null when none of those days is known.
export function new_this_week(perDay: (number | null)[] | null | undefined): number | null {
  const week = (perDay ?? []).slice(-7);
  if (!week.some((v) => typeof v === 'number')) return null;
  return week.reduce<number>((sum, v) => sum + (v ?? 0), 0);
}

// Words of one store's set that the other store's set does not hold.
export function only_here(mine: string[], theirs: string[]): Set<string> {
  const other = new Set(theirs);
  return new Set(mine.filter((w) => !other.has(w)));
}
