import type { Product, RankState, StoreApp } from './answer_schemas';
import { collator } from './sorting';

export function rank_value(rank: RankState | null | undefined): number | undefined {
  if (!rank) return undefined;
  if (rank.state === 'ranked') return rank.rank;
  if (rank.state === 'failed') return rank.last ?? undefined;
  return undefined;
}

export const PLATFORM_LABELS: Record<string, string> = { iphone: 'iPhone', ipad: 'iPad', mac: 'Mac' };

export function popularity_text(p: { state: string; value?: number | null } | null | undefined): string {
  if (p?.state === 'known') return String(p.value ?? '');
  if (p?.state === 'not_covered') return 'Not covered';
  if (p?.state === 'waiting') return 'Waiting';
  return 'No Apple data';
}

export function store_url(app: Pick<StoreApp, 'store' | 'key'>, country = 'us'): string {
  if (app.store === 'play') return `https://play.google.com/store/apps/details?id=${encodeURIComponent(app.key)}&gl=${country.toUpperCase()}`;
  return `https://apps.apple.com/${country}/app/id${app.key}`;
}

const SPLIT = /\s*[:：–—|｜]\s*|\s+-\s+/;

export function short_app_label(name: string): string {
  const m = SPLIT.exec(name);
  if (!m) return name;
  const first = name.slice(0, m.index);
  const second = name.slice(m.index + m[0].length);
  if (second && !/\s/.test(second.trim()) && /\s/.test(first.trim()) && /^[A-Za-z0-9]/.test(second)) return second.trim();
  if (first.trim()) return first.trim();
  return name;
}

export function duration_text(seconds: number): string {
  if (seconds < 60) return 'less than a minute';
  if (seconds < 5400) return `about ${Math.round(seconds / 60)} min`;
  return `about ${Math.round(seconds / 3600)} hours`;
}

export function day_text(d: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function today(): string {
  return day_text(new Date());
}

export function day_range(from: string, n: number): string[] {
  const [y, m, d] = from.split('-').map(Number);
  const out: string[] = [];
  for (let i = 0; i < n; i++) out.push(day_text(new Date(y, m - 1, d + i, 12)));
  return out;
}

export function compare_by<T>(get: (r: T) => unknown, dir: 'asc' | 'desc' = 'asc') {
  return (a: T, b: T): number => {
    const x = get(a);
    const y = get(b);
    const missing = (v: unknown) => v === null || v === undefined || v === '';
    if (missing(x) && missing(y)) return 0;
    if (missing(x)) return 1;
    if (missing(y)) return -1;
    const c = typeof x === 'string' && typeof y === 'string' ? collator().compare(x, y) : (x as number) - (y as number);
    return dir === 'asc' ? c : -c;
  };
}

export function with_app_mention(text: string): string {
  if (/velmora/i.test(text)) return text;
  return 'Using Velmora, ' + text.charAt(0).toLowerCase() + text.slice(1);
}

export function product_store_app(p: Product): StoreApp | null {
  return p.ios ?? p.play ?? null;
}

// Compares the first three dot-separated numbers, missing parts as 0.
export function version_lower(version: string, min: string): boolean {
  const parts = (v: string) => v.split('.').slice(0, 3).map((x) => parseInt(x, 10) || 0);
  const a = parts(version);
  const b = parts(min);
  for (let i = 0; i < 3; i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x < y;
  }
  return false;
}

// How long a number of store searches takes at ten a minute, as the dialogs say it; ten searches
// are still "about a minute", not "about 1 minutes".
export function searches_time(n: number): string {
  const minutes = Math.ceil(n / 10);
  return minutes > 1 ? `about ${minutes} minutes` : 'about a minute';
}
