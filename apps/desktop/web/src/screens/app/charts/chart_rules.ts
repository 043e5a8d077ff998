// What the app's chart and rating views decide without the screen: which chart lines are shown,
// the status of a country, the rating comparisons.
import type { Id } from '../../../frame/types';
import type { Answer, StoreApp } from '../../../frame/answer_schemas';
import { day_range } from '../../../frame/helpers';
import { fmt } from '../../../kit/fmt';

export type AppCharts = NonNullable<Answer<'app.charts'>>;
export type ChartLine = AppCharts['lines'][number];
export type ChartKind = ChartLine['kind'];
export type ChartCountry = AppCharts['countries'][number];

export type ShownLine = { kind: ChartKind; label: string; colour: string; main: boolean; values: (number | null)[]; now: number | null; checked: boolean };

const placed = (v: number | null | undefined): v is number => typeof v === 'number' && v > 0;

// The main line is the free chart when it holds a place or the paid chart holds none; the
// grossing chart goes beside it.
export function chart_lines(answer: Pick<AppCharts, 'lines'>): ShownLine[] {
  const line = (k: ChartKind) => answer.lines.find((l) => l.kind === k);
  const free = line('free');
  const paid = line('paid');
  const freeHas = !!free && free.points.some(placed);
  const paidHas = !!paid && paid.points.some(placed);
  const mainKind: ChartKind = freeHas || !paidHas ? 'free' : 'paid';
  const out: ShownLine[] = [];
  const add = (l: ChartLine | undefined, kind: ChartKind, label: string, colour: string, main: boolean) => {
    out.push({
      kind,
      label,
      colour,
      main,
      values: (l?.points ?? []).map((v) => (placed(v) ? v : null)),
      now: placed(l?.now) ? l.now : null,
      checked: !!l?.checked,
    });
  };
  add(mainKind === 'free' ? free : paid, mainKind, mainKind === 'free' ? 'Top free' : 'Top paid', 'var(--brand)', true);
  add(line('grossing'), 'grossing', 'Top grossing', 'var(--text-primary)', false);
  return out;
}

export function any_place(lines: ShownLine[]): boolean {
  return lines.some((l) => l.values.some((v) => v !== null));
}

export function day_labels(from: string, n: number): string[] {
  return day_range(from, n).map((d) => fmt.day(d));
}

export function place_text(v: number | null | undefined): string {
  return placed(v) ? String(v) : '–';
}

// The status column of a country in the charts table.
export function chart_status(c: Pick<ChartCountry, 'checked' | 'free' | 'paid' | 'grossing'>): string {
  if (!c.checked) return 'Waiting';
  if (!placed(c.free) && !placed(c.paid) && !placed(c.grossing)) return 'Not in the top 100';
  return '';
}

// The heading of the list of apps around the app.
export function around_heading(own: boolean, paidApp: boolean): string {
  return `Around ${own ? 'you' : 'it'}, ${paidApp ? 'top paid' : 'top free'}`;
}

// Ratings.
export type AppRatings = Answer<'app.ratings'>;
export type RatingCountry = AppRatings['countries'][number];

export function average_text(v: number | null | undefined): string {
  return typeof v === 'number' ? v.toFixed(2) : '–';
}

export function count_text(v: number | null | undefined): string {
  return typeof v === 'number' ? fmt.n(v) : '–';
}

// Google Play's average against the App Store's.
export function rating_difference(play: number | null | undefined, ios: number | null | undefined): string {
  if (typeof play !== 'number' || typeof ios !== 'number') return '–';
  const d = play - ios;
  if (Math.abs(d) < 0.005) return 'The same';
  return `${Math.abs(d).toFixed(2)} ${d < 0 ? 'lower' : 'higher'}`;
}

export function ratings_where(store: 'ios' | 'play', countries: string[], name: (c: string) => string): string {
  if (store === 'play') return 'ratings in the whole world';
  if (countries.length === 1) return `ratings in ${name(countries[0])}`;
  return `ratings in your ${countries.length} countries`;
}

export function known_days(values: (number | null | undefined)[]): number {
  return values.filter((v) => typeof v === 'number').length;
}

export function gained_text(v: number | null | undefined): string {
  return typeof v === 'number' ? `+${fmt.n(v)}` : '–';
}

export type SideEntry = Answer<'sides'>[number];

export type AgainstEntry = { rivalId: Id | null; app: StoreApp; name: string; average: number | null; count: number; share: number };

// The entries whose page in the shown store has a rating count, the most ratings first.
export function against_entries(sides: SideEntry[], store: 'ios' | 'play', names: (rivalId: Id | null, app: StoreApp) => string): AgainstEntry[] {
  const rows = sides
    .map((s) => ({ s, info: (store === 'play' ? s.play : s.page)?.info }))
    .filter((x) => typeof x.info?.ratings === 'number')
    .map((x) => ({ rivalId: x.s.rivalId, app: x.s.app, name: names(x.s.rivalId, x.s.app), average: x.info!.rating ?? null, count: x.info!.ratings as number, share: 0 }))
    .sort((a, b) => b.count - a.count);
  const largest = Math.max(1, ...rows.map((r) => r.count));
  return rows.map((r) => ({ ...r, share: r.count / largest }));
}

// The day labels of new ratings: short days, the last one "Today".
export function new_rating_labels(from: string, n: number): string[] {
  const labels = day_labels(from, n);
  if (labels.length) labels[labels.length - 1] = 'Today';
  return labels;
}
