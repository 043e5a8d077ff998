// The research screen's route, answers and the pure rules its tabs follow.
import type { Id } from '../../frame/types';
import type { Answer, Product, QueryInfo, StoreApp, TopApp } from '../../frame/answer_schemas';

export const RESEARCH_PAGE = { title: 'Research', sub: 'Look up any keyword before you track it' };
export type ResearchTab = 'keyword' | 'compare' | 'popular';

export type { QueryInfo, TopApp };
export type CountryInfo = QueryInfo['countries'][number];
export type Research = Answer<'research'>;
export type CompareRow = Answer<'compare'>[number];
export type SuggestList = Answer<'suggest.lists'>[number];
export type PopularAnswer = Answer<'popular'>;

// A typed keyword as the route keeps it.
export function asked_text(typed: string): string {
  return typed.trim().toLowerCase();
}

// The route of a research view: `q` when set, `tab` when not the keyword tab; a blank becomes +.
export function research_href(q: string, tab: ResearchTab = 'keyword'): string {
  const s = new URLSearchParams();
  if (q) s.set('q', q);
  if (tab !== 'keyword') s.set('tab', tab);
  const t = s.toString();
  return t ? `/research?${t}` : '/research';
}

export function research_tab(raw: string | undefined): ResearchTab {
  return raw === 'compare' || raw === 'popular' ? raw : 'keyword';
}

// The keyword sent to the engine stays one keyword: a comma would split it.
export function keyword_to_add(text: string): string {
  return text.replace(/,/g, ' ');
}

export function research_country(route: string | undefined, stored: string | null, settings: string): string {
  return route || stored || settings;
}

// The own app: the last opened product, else the first of the library.
export function own_product(products: Product[], lastApp: Id | null): Product | undefined {
  return products.find((p) => lastApp !== null && String(p.id) === String(lastApp)) ?? products[0];
}

export type MyApp = { app: StoreApp; name: string; product: Product; own: boolean };

// Every product's App Store app, then every competitor's, each app once.
export function my_apps(products: Product[]): MyApp[] {
  const out: MyApp[] = [];
  const seen = new Set<string>();
  const add = (app: StoreApp | null, name: string, product: Product, own: boolean) => {
    if (!app || seen.has(String(app.id))) return;
    seen.add(String(app.id));
    out.push({ app, name, product, own });
  };
  for (const p of products) add(p.ios, p.name, p, true);
  for (const p of products) for (const r of p.rivals) add(r.ios, r.name, p, false);
  return out;
}

export const NO_RANK = 999;
export const APPS_HERE = 12;

// The user's apps with their rank here: from the results, else the last point of the recent history.
export function apps_here(apps: MyApp[], top: TopApp[], history: Record<string, (number | null)[]> | undefined): { entry: MyApp; rank: number | null }[] {
  return apps
    .map((entry) => {
      const hit = top.find((t) => String(t.app.id) === String(entry.app.id));
      const points = history?.[String(entry.app.id)];
      const last = points?.length ? points[points.length - 1] : null;
      return { entry, rank: hit?.rank ?? (last ? last : null) };
    })
    .sort((a, b) => (a.rank ?? NO_RANK) - (b.rank ?? NO_RANK))
    .slice(0, APPS_HERE);
}

export function close_words(suggestions: string[], keyword: string): string[] {
  return suggestions.filter((s) => s.toLowerCase() !== keyword.toLowerCase()).slice(0, 10);
}

export function default_compare_countries(own: Product | undefined, researchCountry: string): string[] {
  if (own?.countries.length) return [...own.countries];
  return [...new Set([researchCountry, 'us', 'gb', 'de', 'jp'])];
}

export type PointsEntry = { app: StoreApp; points: number; ranks: Record<string, number>; best: number; place: number };

export const POINT_RANKS = 30;

// Points across countries: rank r (1 to 30) of a read country gives 31 − r points.
export function country_points(rows: CompareRow[]): { entries: PointsEntry[]; read: number; maximum: number } {
  const read = rows.filter((r) => r.detail?.checkedAt != null);
  const by = new Map<string, PointsEntry>();
  for (const row of read)
    for (const t of row.detail?.top ?? []) {
      if (t.rank > POINT_RANKS) continue;
      const key = String(t.app.id);
      const e = by.get(key) ?? { app: t.app, points: 0, ranks: {}, best: Infinity, place: 0 };
      e.points += POINT_RANKS + 1 - t.rank;
      e.ranks[row.country] = t.rank;
      e.best = Math.min(e.best, t.rank);
      by.set(key, e);
    }
  const entries = [...by.values()]
    .sort((a, b) => b.points - a.points || Object.keys(b.ranks).length - Object.keys(a.ranks).length || a.best - b.best)
    .map((e, i) => ({ ...e, place: i + 1 }));
  return { entries, read: read.length, maximum: POINT_RANKS * read.length };
}

// The strip shows the first ten, and the own app as an eleventh when it is further down.
export function strip_entries(entries: PointsEntry[], ownId: Id | null | undefined): PointsEntry[] {
  const first = entries.slice(0, 10);
  const own = ownId == null ? undefined : entries.find((e) => String(e.app.id) === String(ownId));
  return own && own.place > 10 ? [...first, own] : first;
}

export function suggestion_line(list: string[] | null, keyword: string): { head: string; others: string[] } | null {
  if (!list) return null;
  const k = keyword.trim().toLowerCase();
  const at = list.findIndex((s) => s.trim().toLowerCase() === k);
  return {
    head: at >= 0 ? `Apple suggests it, number ${at + 1}` : 'Apple does not suggest it typed whole',
    others: list.filter((s) => s.trim().toLowerCase() !== k).slice(0, 6),
  };
}

// The popular rows as two tables: the first takes the larger half.
export function split_halves<T>(rows: T[]): [T[], T[]] {
  const n = Math.ceil(rows.length / 2);
  return [rows.slice(0, n), rows.slice(n)];
}
