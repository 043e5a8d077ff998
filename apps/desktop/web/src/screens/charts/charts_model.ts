// The charts screen's answers, category lists and the texts it derives from them.
import type { Answer, ChartList, ChartMove, Product, StoreApp } from '../../frame/answer_schemas';

export type { ChartMove };
export type ChartSnapshot = ChartList;
export type ChartEntry = ChartList['apps'][number];
export type ChartsView = Answer<'charts'>;
export type ChartMovers = Answer<'charts.movers'>[number];
export type ChartKind = ChartList['kind'];

export const CHART_KINDS: ChartKind[] = ['free', 'grossing', 'paid'];
export const CHART_TITLES: Record<ChartKind, string> = { free: 'Top free', grossing: 'Top grossing', paid: 'Top paid' };
export const CHART_ROWS_SHUT = 50;
export const MOVER_ROWS = 25;
export const GAMES = '6014';

export type Category = [id: string, label: string];

export const APP_STORE_CATEGORIES: Category[] = [
  ['36', 'All apps'],
  ['6018', 'Books'],
  ['6000', 'Business'],
  ['6022', 'Catalogs'],
  ['6026', 'Developer Tools'],
  ['6017', 'Education'],
  ['6016', 'Entertainment'],
  ['6015', 'Finance'],
  ['6023', 'Food & Drink'],
  ['6014', 'Games'],
  ['6027', 'Graphics & Design'],
  ['6013', 'Health & Fitness'],
  ['6012', 'Lifestyle'],
  ['6021', 'Magazines & Newspapers'],
  ['6020', 'Medical'],
  ['6011', 'Music'],
  ['6010', 'Navigation'],
  ['6009', 'News'],
  ['6008', 'Photo & Video'],
  ['6007', 'Productivity'],
  ['6006', 'Reference'],
  ['6024', 'Shopping'],
  ['6005', 'Social Networking'],
  ['6004', 'Sports'],
  ['6003', 'Travel'],
  ['6002', 'Utilities'],
  ['6001', 'Weather'],
];

export const GAME_CATEGORIES: Category[] = [
  ['7001', 'Action'],
  ['7002', 'Adventure'],
  ['7004', 'Board'],
  ['7005', 'Card'],
  ['7006', 'Casino'],
  ['7003', 'Casual'],
  ['7009', 'Family'],
  ['7011', 'Music'],
  ['7012', 'Puzzle'],
  ['7013', 'Racing'],
  ['7014', 'Role Playing'],
  ['7015', 'Simulation'],
  ['7016', 'Sports'],
  ['7017', 'Strategy'],
  ['7018', 'Trivia'],
  ['7019', 'Word'],
];

export function category_label(id: string): string {
  const game = GAME_CATEGORIES.find(([c]) => c === id);
  if (game) return `Games, ${game[1]}`;
  return APP_STORE_CATEGORIES.find(([c]) => c === id)?.[1] ?? 'Category';
}

export function is_game(id: string): boolean {
  return id === GAMES || GAME_CATEGORIES.some(([c]) => c === id);
}

export type PickerEntry = { id: string; label: string; hint?: string; opensGames?: boolean };
export type PickerColumns = { yours: PickerEntry[]; all: PickerEntry[]; games: PickerEntry[] | null };

// What the category picker lists for a search text, with the games column open or not.
export function picker_columns(search: string, gamesOpen: boolean, products: Product[]): PickerColumns {
  const q = search.trim().toLowerCase();
  const hit = ([, label]: Category) => label.toLowerCase().includes(q);
  const yours: PickerEntry[] = [];
  if (!q)
    for (const [id, label] of APP_STORE_CATEGORIES)
      for (const p of products) if (p.ios?.category === label) yours.push({ id, label, hint: p.name });
  const all = APP_STORE_CATEGORIES.filter(hit).map(([id, label]) => ({ id, label, opensGames: !q && id === GAMES }));
  const games = q || gamesOpen ? [...(q ? [] : [{ id: GAMES, label: 'All games' }]), ...GAME_CATEGORIES.filter(hit).map(([id, label]) => ({ id, label }))] : null;
  return { yours, all, games };
}

export type OwnApp = { product: Product; app: StoreApp };

export function own_apps(products: Product[]): OwnApp[] {
  return products.filter((p) => p.ios).map((p) => ({ product: p, app: p.ios! }));
}

export function own_of(own: OwnApp[], app: StoreApp): OwnApp | undefined {
  return own.find((o) => String(o.app.id) === String(app.id));
}

// The line under a chart's title that says where the user's apps stand in it.
export function own_heading(snapshot: ChartSnapshot, own: OwnApp[]): string | null {
  const found = snapshot.apps.flatMap((e) => {
    const o = own_of(own, e.app);
    return o ? [`${o.product.name} is ${e.rank}`] : [];
  });
  if (found.length) return found.join(', ');
  if (own.length === 1) return `${own[0].product.name} is not here`;
  if (own.length > 1) return 'None of your apps is here';
  return null;
}

const DAY_MS = 86_400_000;

function day_ms(day: string): number {
  const [y, m, d] = day.slice(0, 10).split('-').map(Number);
  return Date.UTC(y, m - 1, d);
}

export function mover_detail(group: 'up' | 'new' | 'down' | 'gone', m: ChartMove, to: string | null, date: (day: string) => string): string {
  const before = m.before ?? 0;
  const now = m.now ?? 0;
  if (group === 'up') return `Up ${before - now}, from ${m.before ?? '–'}`;
  if (group === 'down') return `Down ${now - before}, from ${m.before ?? '–'}`;
  if (group === 'gone') return `Was ${m.before ?? '–'}`;
  if (!m.released || !to) return 'Not in the list before';
  const d = Math.floor((day_ms(to) - day_ms(m.released)) / DAY_MS);
  if (!Number.isFinite(d)) return 'Not in the list before';
  if (d <= 0) return 'New app, out this day';
  if (d <= 30) return `New app, out ${d} ${d === 1 ? 'day' : 'days'} ago`;
  return `Out since ${date(m.released)}`;
}

// A product can take a competitor when it is not an idea.
export function rival_targets(products: Product[]): Product[] {
  return products.filter((p) => p.kind !== 'idea');
}

export function is_rival(products: Product[], app: StoreApp): boolean {
  return products.some((p) => p.rivals.some((r) => r.ios && String(r.ios.id) === String(app.id)));
}
