// The Tessary tab's table of elements: each of the product's key numbers as a tile in its family,
// and one tile per country with the best keyword rank there.
import type { Answer, KeywordRow, Rival, StoreApp, TopicCount } from '../../../frame/answer_schemas';
import type { ChartCountry } from '../charts/chart_rules';

type Side = Answer<'sides'>[number];
import { rank_value } from '../../../frame/helpers';
import { fmt } from '../../../kit/fmt';
import { price_text, type AppInfo } from '../store_page/page_rules';

export type Element = { sym: string; value: string; label: string; to: string; from: string; lit?: boolean };
export type Family = { name: string; row: number; tint: 'brand' | 'good' | 'plain' | 'warn'; items: Element[] };

export type TessaryRow = Pick<KeywordRow, 'text' | 'country' | 'rank' | 'change' | 'popularity'>;

export type TessaryInput = {
  countryName: string;
  countries: string[];
  country: string;
  rows: TessaryRow[];
  info: AppInfo | null | undefined;
  // The parts of the answers the table reads.
  ratings: Pick<Answer<'app.ratings'>, 'total' | 'newPerDay'> | null | undefined;
  charts: { categoryName: string; countries: Pick<ChartCountry, 'country' | 'free' | 'paid' | 'grossing'>[] } | null | undefined;
  rivals: Pick<Rival, 'id'>[];
  sides: (Pick<Side, 'rivalId' | 'shared' | 'ahead'> & { app: Pick<StoreApp, 'name'> })[] | null | undefined;
  topics: { topics: Pick<TopicCount, 'name' | 'count'>[]; apps: Pick<Answer<'topics'>['apps'][number], 'counts' | 'read' | 'low'>[] } | null | undefined;
  now: Date;
};

const DAY_MS = 86_400_000;

export function days_since(at: string | number | null | undefined, now: Date): number | null {
  if (at === null || at === undefined || at === '') return null;
  const t = typeof at === 'number' ? (at < 1e11 ? at * 1000 : at) : Date.parse(at);
  if (!Number.isFinite(t)) return null;
  return Math.max(0, Math.floor((now.getTime() - t) / DAY_MS));
}

export function age_text(days: number): string {
  return days >= 365 ? `${Math.floor(days / 365)}y` : `${days}d`;
}

export function update_label(days: number, day: string): string {
  if (days === 0) return 'Updated today';
  return `${days === 1 ? 'Day' : 'Days'} since the update on ${day}`;
}

// A value set as a word (a smaller type) rather than a figure.
export function is_word(value: string): boolean {
  return value.length > 6 && /\p{L}{3}/u.test(value);
}

const placed = (v: number | null | undefined): v is number => typeof v === 'number' && v > 0;

export function tessary_families(x: TessaryInput): Family[] {
  const inCountry = x.rows.filter((r) => r.country === x.country);
  const keywords: Element[] = [];
  if (x.rows.length) {
    const ranks = x.rows.map((r) => rank_value(r.rank));
    const first = ranks.filter((r) => r === 1).length;
    const top = ranks.filter((r) => r !== undefined && r >= 1 && r <= 10).length;
    keywords.push({ sym: 'Kw', value: fmt.n(new Set(x.rows.map((r) => r.text)).size), label: 'Keywords tracked', to: 'keywords', from: `${x.countries.length} countries` });
    keywords.push({ sym: 'N1', value: fmt.n(first), label: 'At number 1', to: 'keywords', from: 'Every country', lit: first > 0 });
    keywords.push({ sym: 'Tt', value: fmt.n(top), label: 'In the top 10', to: 'keywords', from: 'Every country', lit: first === 0 && top > 0 });
    const known = (r: TessaryRow) => (r.popularity.state === 'known' ? r.popularity.value : null);
    const popular = inCountry.filter((r) => known(r) !== null).sort((a, b) => known(b)! - known(a)!)[0];
    if (popular) keywords.push({ sym: 'Pp', value: String(known(popular)), label: `Most searched: ${popular.text}`, to: 'keywords', from: `Apple, ${x.countryName}` });
    const climb = inCountry.filter((r) => typeof r.change === 'number' && r.change > 0).sort((a, b) => (b.change as number) - (a.change as number))[0];
    if (climb) keywords.push({ sym: 'Cl', value: `+${climb.change}`, label: `Climbed most: ${climb.text}`, to: 'keywords', from: `Last check, ${x.countryName}` });
  }

  const ratings: Element[] = [];
  const info = x.info;
  if (typeof info?.rating === 'number' && info.ratings) ratings.push({ sym: 'Rt', value: info.rating.toFixed(2), label: 'Average rating', to: 'ratings', from: `Store, ${x.countryName}` });
  if (typeof x.ratings?.total === 'number' && x.ratings.total > 0) ratings.push({ sym: 'Rv', value: fmt.short(x.ratings.total), label: 'Ratings', to: 'ratings', from: 'Tracked countries' });
  const known = (x.ratings?.newPerDay ?? []).filter((v): v is number => typeof v === 'number');
  if (known.length) ratings.push({ sym: 'Nw', value: fmt.n(known.slice(-7).reduce((a, b) => a + b, 0)), label: 'New this week', to: 'ratings', from: 'Tracked countries' });
  const stars = (info as { stars?: number[] | null } | null | undefined)?.stars;
  const starSum = (stars ?? []).reduce((a, b) => a + (b ?? 0), 0);
  if (stars && starSum > 0) ratings.push({ sym: 'Fv', value: `${Math.round(((stars[0] ?? 0) / starSum) * 100)}%`, label: 'Five stars', to: 'ratings', from: `Store, ${x.countryName}` });

  const charts: Element[] = [];
  if (x.charts) {
    const here = x.charts.countries.find((c) => c.country === x.country);
    const best = here ? [here.free, here.paid, here.grossing].filter(placed) : [];
    if (best.length) charts.push({ sym: 'Ch', value: String(Math.min(...best)), label: `Chart place, ${x.charts.categoryName}`, to: 'charts', from: `Apple, ${x.countryName}` });
    const charted = x.charts.countries.filter((c) => placed(c.free) || placed(c.paid) || placed(c.grossing)).length;
    if (x.charts.countries.length) charts.push({ sym: 'Cc', value: `${charted}/${x.countries.length}`, label: 'Countries in the charts', to: 'charts', from: 'Top 100 lists' });
  }

  const page: Element[] = [];
  const releases: Element[] = [];
  if (info) {
    if (info.languages?.length) page.push({ sym: 'Lg', value: fmt.n(info.languages.length), label: 'Languages', to: 'summary', from: 'Store page' });
    if (info.screenshots?.length) page.push({ sym: 'Sc', value: fmt.n(info.screenshots.length), label: 'Screenshots', to: 'competitors', from: 'Store page' });
    if (info.price !== undefined && info.price !== null) page.push({ sym: 'Pr', value: price_text(info.price), label: info.iap ? 'Price, with in-app purchases' : 'Price', to: 'summary', from: 'Store page' });
    if (info.version) releases.push({ sym: 'Vr', value: info.version, label: 'Version', to: 'summary', from: 'Store page' });
    const updated = days_since(info.updated, x.now);
    if (updated !== null)
      releases.push({ sym: 'Ud', value: updated === 0 ? 'Today' : String(updated), label: update_label(updated, fmt.day(info.updated as string)), to: 'summary', from: 'Store page' });
    const age = days_since(info.released, x.now);
    if (age !== null) releases.push({ sym: 'Ag', value: age_text(age), label: 'On the store', to: 'summary', from: 'Store page' });
  }

  const rivals: Element[] = [];
  if (x.rivals.length) {
    rivals.push({ sym: 'Ri', value: fmt.n(x.rivals.length), label: 'Competitors', to: 'competitors', from: 'Followed' });
    const above = (x.sides ?? [])
      .filter((s) => s.rivalId !== null && s.rivalId !== undefined && (s.shared ?? 0) > 0)
      .map((s) => ({ s, n: (s.shared ?? 0) - (s.ahead ?? 0) }))
      .sort((a, b) => b.n - a.n)[0];
    if (above) rivals.push({ sym: 'Ab', value: fmt.n(above.n), label: `Keywords ${above.s.app.name} ranks above you`, to: 'competitors', from: x.countryName });
  }

  const reviews: Element[] = [];
  const t = x.topics;
  const own = t?.apps[0];
  if (t && own) {
    const named = t.topics.map((topic, i) => ({ topic, count: own.counts[i] ?? topic.count ?? 0 })).sort((a, b) => b.count - a.count)[0];
    if (named && named.count > 0) {
      reviews.push({ sym: 'Tp', value: named.topic.name, label: 'Named most in 1 and 2 star reviews', to: 'reviews', from: `${fmt.n(own.read)} reviews read` });
      reviews.push({ sym: 'Lw', value: fmt.n(own.low), label: 'Reviews with 1 or 2 stars', to: 'reviews', from: 'Reviews read' });
    }
  }

  const families: Family[] = [
    { name: 'Keywords', row: 0, tint: 'brand', items: keywords },
    { name: 'Ratings', row: 1, tint: 'good', items: ratings },
    { name: 'Charts', row: 3, tint: 'brand', items: charts },
    { name: 'Store page', row: 2, tint: 'plain', items: page },
    { name: 'Releases', row: 2, tint: 'plain', items: releases },
    { name: 'Competitors', row: 1, tint: 'warn', items: rivals },
    { name: 'Reviews', row: 0, tint: 'warn', items: reviews },
  ];
  return families.filter((f) => f.items.length > 0);
}

export type CountryTile = { country: string; best: number | null; top: number; count: number };

export function country_tiles(countries: string[], rows: TessaryRow[]): CountryTile[] {
  return countries.map((country) => {
    const ranks = rows.filter((r) => r.country === country).map((r) => rank_value(r.rank));
    const placedRanks = ranks.filter((r): r is number => r !== undefined && r > 0);
    return { country, best: placedRanks.length ? Math.min(...placedRanks) : null, top: placedRanks.filter((r) => r <= 10).length, count: ranks.length };
  });
}
