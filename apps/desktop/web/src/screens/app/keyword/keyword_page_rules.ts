// What the keyword page says and offers, apart from its drawing.
import { short_app_label } from '../../../frame/helpers';
import type { KeywordRow, RankRecord } from '../keywords/keyword_rules';
import type { Id } from '../../../frame/types';
import type { Answer, Product, StoreApp } from '../../../frame/answer_schemas';

export const SPANS = [
  { id: '30', label: '30 days', days: 30 },
  { id: '90', label: '90 days', days: 90 },
  { id: '365', label: '1 year', days: 365 },
  { id: '0', label: 'All', days: 0 },
] as const;

export const MAX_DRAWN = 6;

export type Marker = Answer<'keyword.history'>['markers'][number];

// The apps "Compare with" offers: competitors' App Store apps first, then the top apps, never the
// product's own, one already drawn or one twice; at most 14.
export function compare_options(product: Pick<Product, 'ios' | 'rivals'>, top: StoreApp[], drawn: Id[]): StoreApp[] {
  const seen = new Set<string>([...drawn.map(String), ...(product.ios ? [String(product.ios.id)] : [])]);
  const out: StoreApp[] = [];
  for (const app of [...product.rivals.map((r) => r.ios).filter((a): a is StoreApp => !!a), ...top]) {
    if (seen.has(String(app.id))) continue;
    seen.add(String(app.id));
    out.push(app);
    if (out.length === 14) break;
  }
  return out;
}

// Whether one more app can be drawn beside the product.
export const can_add_app = (extras: number) => 1 + extras < MAX_DRAWN;

export function marker_text(m: Marker, product: string, short_day: (day: string) => string): string {
  let t: string;
  if (m.kind === 'version') t = `${product} released ${m.text}`;
  else if (m.kind === 'gap') t = `Not checked until ${short_day(m.text)}, the computer was off`;
  else t = m.text;
  if (typeof m.rankBefore === 'number' && typeof m.rankAfter === 'number') t += ` ${m.rankBefore} to ${m.rankAfter} in the week after`;
  return t;
}

export type TodayMetric = { value: string; label: string };

// Today's figure from the country's rank state and the number of results of the last check.
export function rank_metric(total: number | null | undefined, rank: RankRecord | null | undefined): TodayMetric {
  if (total === null || total === undefined) return { value: '–', label: 'Not checked yet' };
  if (rank?.state !== 'ranked' || !rank.rank) return { value: '–', label: `Not in ${total} results` };
  return { value: String(rank.rank), label: `Rank today, of ${total}` };
}

// The keyword a note written on the tracked row `tracked` belongs to, from the keyword table's rows.
export function note_keyword(rows: Pick<KeywordRow, 'id' | 'keywordId'>[] | undefined, tracked: Id | null | undefined): Id | null {
  if (tracked === null || tracked === undefined) return null;
  return rows?.find((r) => String(r.id) === String(tracked))?.keywordId ?? null;
}

export function empty_chart_text(product: string, checked: boolean): string {
  return checked ? `${product} was not in the results on any checked day.` : 'The line starts with the first check.';
}

export function series_name(product: Pick<Product, 'name' | 'ios' | 'play'>): string {
  if (product.ios) return product.name;
  const app = product.play;
  return app ? short_app_label(app.name) : product.name;
}
