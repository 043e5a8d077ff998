// Comparing a product with its competitors: the views, the merged ranks, the points across
// countries, and the competitor page's own rules.
import type { Id } from '../../../frame/types';
import type { Answer, Popularity, Product, Rival, StoreApp } from '../../../frame/answer_schemas';
import { csv_text } from '../../../parts/csv';

export type PopularityRecord = Popularity;
export type SharedRow = Answer<'shared'>[number];
export type Side = Answer<'sides'>[number];
export type ChartSpot = Side['charts'][number];

export const VIEW_LABELS: Record<string, string> = {
  ranks: 'Keyword ranks',
  across: 'Across countries',
  shots: 'Screenshots',
  text: 'Store text',
  numbers: 'Numbers',
  categories: 'Categories',
  similar: 'Similar apps',
};

const ALL_VIEWS = ['ranks', 'across', 'shots', 'text', 'numbers', 'categories', 'similar'];

export function shown_views(product: Pick<Product, 'ios' | 'countries'>, stores: ('ios' | 'play')[]): string[] {
  const both = stores.length > 1;
  const onlyPlay = stores.length === 1 && stores[0] === 'play';
  return ALL_VIEWS.filter((v) => {
    if (v === 'across') return !!product.ios && product.countries.length > 1;
    if (both && (v === 'shots' || v === 'similar')) return false;
    if (onlyPlay && v === 'similar') return false;
    return true;
  });
}

// The view a request opens: the route may ask for ranks or across; a hidden view gives way.
export function start_view(asked: string | undefined, shown: string[]): string {
  const want = asked === 'ranks' || asked === 'across' ? asked : 'shots';
  return resolve_view(want, shown);
}

export function resolve_view(want: string, shown: string[]): string {
  if (shown.includes(want)) return want;
  if (want === 'across') return 'ranks';
  if (want === 'similar' && shown.includes('shots')) return 'shots';
  return shown.includes('numbers') && (want === 'shots' || want === 'similar') ? 'numbers' : shown.includes('shots') ? 'shots' : 'numbers';
}

// Chart points of a rank: 30 for first place down to 1 for 30th, nothing below.
export function rank_points(rank: number | null | undefined): number {
  return typeof rank === 'number' && rank >= 1 && rank <= 30 ? 31 - rank : 0;
}

export function side_name(side: Pick<Side, 'rivalId' | 'app'>, product: Pick<Product, 'name' | 'rivals'>, short: (n: string) => string): string {
  if (side.rivalId === null) return product.name;
  const r = product.rivals.find((x) => String(x.id) === String(side.rivalId));
  return r?.name ?? short(side.app.name);
}

// "You ahead": the product has a rank, the competitor's is checked and either out of the results or worse.
export function you_ahead(mine: number | null, theirs: number | null): boolean {
  return typeof mine === 'number' && mine > 0 && typeof theirs === 'number' && (theirs === 0 || theirs > mine);
}

const known_pop = (p: PopularityRecord | null | undefined) => (p?.state === 'known' && typeof p.value === 'number' ? p.value : null);

// More popular first, rows without Apple's number last; 0 when the two are alike.
function by_popularity(a: { popularity: PopularityRecord | null }, b: { popularity: PopularityRecord | null }): number {
  const x = known_pop(a.popularity);
  const y = known_pop(b.popularity);
  if (x === y) return 0;
  if (x === null) return 1;
  if (y === null) return -1;
  return y - x;
}

export type RankRow = { queryId: Id; text: string; popularity: PopularityRecord | null; mine: number | null; theirs: Record<string, number | null> };

// The tracked rows of every competitor's answer merged by query: the product's rank and one per competitor.
export function merge_ranks(answers: { rival: Id; rows: SharedRow[] }[]): RankRow[] {
  const by = new Map<string, RankRow>();
  for (const { rival, rows } of answers)
    for (const r of rows) {
      if (!r.tracked) continue;
      const key = String(r.queryId);
      let row = by.get(key);
      if (!row) {
        row = { queryId: r.queryId, text: r.text, popularity: r.popularity, mine: r.mine, theirs: {} };
        by.set(key, row);
      }
      if (row.mine === null && r.mine !== null) row.mine = r.mine;
      row.theirs[String(rival)] = r.theirs;
    }
  return [...by.values()].sort((a, b) => by_popularity(a, b) || a.text.localeCompare(b.text));
}

// The row's best place above 0, shown bold.
export function best_rank(ranks: (number | null | undefined)[]): number | null {
  const placed = ranks.filter((r): r is number => typeof r === 'number' && r > 0);
  return placed.length ? Math.min(...placed) : null;
}

export function rank_cell_text(rank: number | null | undefined): string {
  if (rank === null || rank === undefined) return 'Not checked';
  if (rank === 0) return 'Not in results';
  return String(rank);
}

export type Standing = { key: string; points: number; first10: number; byCountry: Record<string, number | null> };
export type Across = { pairs: number; most: number; countries: { code: string; pairs: number; most: number }[]; standings: Standing[] };

// Points across countries: the product ('me') and every competitor over the tracked keyword and
// country pairs of the product's countries.
export function across_countries(answers: { rival: Id; rows: SharedRow[] }[], countries: string[]): Across {
  type Pair = { country: string; mine: number | null; theirs: Record<string, number | null> };
  const pairs = new Map<string, Pair>();
  for (const { rival, rows } of answers)
    for (const r of rows) {
      if (!r.tracked || !countries.includes(r.country)) continue;
      const key = `${r.country}\u0000${r.text}`;
      let p = pairs.get(key);
      if (!p) {
        p = { country: r.country, mine: r.mine, theirs: {} };
        pairs.set(key, p);
      }
      if (p.mine === null && r.mine !== null) p.mine = r.mine;
      p.theirs[String(rival)] = r.theirs;
    }
  const list = [...pairs.values()];
  const codes = countries.filter((c) => list.some((p) => p.country === c));
  const keys = ['me', ...answers.map((a) => String(a.rival))];
  const standings = keys.map((key) => {
    const rank = (p: Pair) => (key === 'me' ? p.mine : p.theirs[key] ?? null);
    const byCountry: Record<string, number | null> = {};
    for (const c of codes) {
      const here = list.filter((p) => p.country === c);
      byCountry[c] = here.some((p) => typeof rank(p) === 'number') ? here.reduce((s, p) => s + rank_points(rank(p)), 0) : null;
    }
    return {
      key,
      points: list.reduce((s, p) => s + rank_points(rank(p)), 0),
      first10: list.filter((p) => {
        const r = rank(p);
        return typeof r === 'number' && r >= 1 && r <= 10;
      }).length,
      byCountry,
    };
  });
  standings.sort((a, b) => b.points - a.points || b.first10 - a.first10);
  return {
    pairs: list.length,
    most: list.length * 30,
    countries: codes.map((code) => {
      const n = list.filter((p) => p.country === code).length;
      return { code, pairs: n, most: n * 30 };
    }),
    standings,
  };
}

// Head to head on one keyword: who is ahead, by the rules of the competitor page.
export function leader(mine: number | null, theirs: number | null): 'me' | 'them' | null {
  const has = (r: number | null) => typeof r === 'number' && r > 0;
  if (has(mine) && (!has(theirs) || (theirs as number) > (mine as number))) return 'me';
  if (has(theirs)) return 'them';
  return null;
}

export function head_to_head(rows: SharedRow[]): SharedRow[] {
  const better = (r: SharedRow) => Math.min(r.mine && r.mine > 0 ? r.mine : 999, r.theirs && r.theirs > 0 ? r.theirs : 999);
  return [...rows].sort((a, b) => by_popularity(a, b) || better(a) - better(b));
}

export const PAGE_CHANGE_LABELS: Record<string, string> = {
  name: 'Name',
  subtitle: 'Subtitle',
  description: 'Description',
  whats_new: 'What’s new',
  screenshots: 'Screenshots',
  icon: 'Icon',
  price: 'Price',
  category: 'Category',
  version: 'Version',
};

export type PageChange = Answer<'page.changes'>[number];

export function page_change_label(c: Pick<PageChange, 'what' | 'after'>): string {
  switch (c.what) {
    case 'version':
      return `Version ${c.after ?? ''}`.trim();
    case 'screenshots':
      return 'Screenshots changed';
    case 'icon':
      return 'New icon';
    case 'description':
      return 'Description rewritten';
    case 'whats_new':
      return 'What’s new text';
    default:
      return `${PAGE_CHANGE_LABELS[c.what] ?? c.what} is now “${c.after || 'empty'}”`;
  }
}

export function change_icon(what: string): 'storefront' | 'image' | 'receipt' | 'note-pencil' {
  if (what === 'version') return 'storefront';
  if (what === 'screenshots' || what === 'icon') return 'image';
  if (what === 'price') return 'receipt';
  return 'note-pencil';
}

// Two screenshot lists side by side; a screenshot is unchanged when its address without the query
// and the last path segment is the other list's at the same place. Null when a list does not parse.
export function screenshot_pairs(before: string | null, after: string | null): { before: string[]; after: string[]; same: boolean[] } | null {
  const parse = (t: string | null) => {
    if (!t) return [];
    try {
      const v: unknown = JSON.parse(t);
      return Array.isArray(v) && v.every((x) => typeof x === 'string') ? v : null;
    } catch {
      return null;
    }
  };
  const b = parse(before);
  const a = parse(after);
  if (!b || !a) return null;
  const stem = (u: string) => {
    const cut = u.split('?')[0];
    return cut.slice(0, cut.lastIndexOf('/'));
  };
  return { before: b, after: a, same: a.map((u, i) => b[i] !== undefined && stem(b[i]) === stem(u)) };
}

// Outside research pages about a competitor.
export type OutsideLink = { label: string; url: string; brand?: 'meta' | 'tiktok' | 'sensor-tower'; icon?: 'receipt' };

export function outside_links(name: string, country: string, countryName: string, app: Pick<StoreApp, 'store' | 'key'>): OutsideLink[] {
  const cc = country.toUpperCase();
  const q = (o: Record<string, string | number>) => new URLSearchParams(Object.entries(o).map(([k, v]) => [k, String(v)])).toString();
  const links: OutsideLink[] = [];
  if (app.store === 'ios') links.push({ label: 'Its paywalls on Paywallscreens', url: `https://www.paywallscreens.com/?${q({ search: name })}`, icon: 'receipt' });
  links.push({
    label: `Its Meta ads in ${countryName}`,
    url: `https://www.facebook.com/ads/library/?${q({ active_status: 'active', ad_type: 'all', country: cc, q: name, search_type: 'keyword_unordered', media_type: 'all' })}`,
    brand: 'meta',
  });
  links.push({ label: `TikTok top ads in ${countryName}`, url: `https://ads.tiktok.com/business/creativecenter/inspiration/topads/pc/en?${q({ period: 30, region: cc })}`, brand: 'tiktok' });
  links.push({ label: 'Downloads on Sensor Tower', url: `https://app.sensortower.com/overview/${encodeURIComponent(app.key)}?${q({ country: cc })}`, brand: 'sensor-tower' });
  return links;
}

// The outside links stand as buttons on a window at least this wide, else in the menu.
export const WIDE_WINDOW = 1280;
export const links_inline = (width: number) => width >= WIDE_WINDOW;

export const RIVAL_TABS: Record<string, string> = { summary: 'Summary', charts: 'Charts', ratings: 'Ratings', reviews: 'Reviews', keywords: 'Keywords', page: 'Page history' };

export function rival_tabs(shownStore: string | undefined): string[] {
  return Object.keys(RIVAL_TABS).filter((t) => shownStore === 'ios' || (t !== 'charts' && t !== 'keywords'));
}

export function rival_tab(asked: string | undefined, shown: string[]): string {
  return asked && shown.includes(asked) ? asked : 'summary';
}

export function rival_export_name(rival: string, country: string, day: string): string {
  const name = `Velmora ${rival} keywords ${country.toUpperCase()} ${day}`.replace(/[\\/:*?"<>|]+/g, ' ').replace(/ {2,}/g, ' ').trim();
  return name + '.csv';
}

export function rival_keywords_csv(rows: SharedRow[], country: string, rival: string, product: string, trackedTexts: Set<string>): string {
  const rank = (r: number | null) => (r === null ? '' : r === 0 ? 'Not in results' : r);
  return csv_text([
    ['Keyword', 'Country', 'Popularity', 'Difficulty', `${rival} rank`, `${product} rank`, 'In your list'],
    ...rows.map((r) => [
      r.text,
      country.toUpperCase(),
      known_pop(r.popularity) ?? 'No Apple data',
      typeof r.difficulty === 'number' ? r.difficulty : '',
      rank(r.theirs),
      rank(r.mine),
      r.tracked || trackedTexts.has(r.text) ? 'Yes' : 'No',
    ]),
  ]);
}

export function rival_of(product: Pick<Product, 'rivals'>, id: Id | null | undefined): Rival | undefined {
  return id === null || id === undefined ? undefined : product.rivals.find((r) => String(r.id) === String(id));
}

// Where an entry's name leads: the product's summary, or the competitor's page.
export function entry_link(product: Pick<Product, 'id'>, side: Pick<Side, 'rivalId'>): string {
  return side.rivalId === null ? `/app/${product.id}/summary` : `/app/${product.id}/rival/${side.rivalId}`;
}

// The store apps of an entry: the product's, or the competitor's.
export function entry_apps(product: Pick<Product, 'ios' | 'play' | 'rivals'>, side: Pick<Side, 'rivalId'>): { ios: StoreApp | null; play: StoreApp | null } {
  if (side.rivalId === null) return { ios: product.ios, play: product.play };
  const r = rival_of(product, side.rivalId);
  return { ios: r?.ios ?? null, play: r?.play ?? null };
}

// The number of the product's tracked keywords an app is in the top 10 for, from its `shared` rows.
export const top_ten_count = (rows: SharedRow[]): number => rows.filter((r) => r.tracked && typeof r.theirs === 'number' && r.theirs >= 1 && r.theirs <= 10).length;
