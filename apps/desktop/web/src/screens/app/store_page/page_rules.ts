// What a store page says, and the stores' text limits; shared by the per-app screens.
import type { Answer, AppInfo, Category, StoreApp, StorePage } from '../../../frame/answer_schemas';

export type { AppInfo, Category, StorePage };

export type StoreKey = 'ios' | 'play';

// The stores' limits, in the UI's string length (UTF-16 units).
export const PAGE_LIMITS: Record<StoreKey, { name: number; subtitle: number; description: number }> = {
  ios: { name: 30, subtitle: 30, description: 4000 },
  play: { name: 30, subtitle: 80, description: 4000 },
};

const STOP_WORDS = new Set(['and', 'the', 'for', 'with', 'your', 'you', 'of', 'a', 'an', 'to', 'in', 'on', 'by', 'my', 'or', '&']);

// The distinct words of a page's name and subtitle, the ones that tell what the app is about.
export function name_words(page: Pick<AppInfo, 'name' | 'subtitle'> | null | undefined): string[] {
  if (!page) return [];
  const text = [page.name ?? '', page.subtitle ?? ''].join(' ').replace(/İ/g, 'i').toLowerCase();
  const out: string[] = [];
  for (const w of text.split(/[^\p{L}\p{N}']+/u)) {
    if ([...w].length > 1 && !STOP_WORDS.has(w) && !out.includes(w)) out.push(w);
  }
  return out;
}

export function megabytes_text(bytes: number | null | undefined): string | null {
  if (!bytes) return null;
  return `${Math.round(bytes / 1_000_000)} MB`;
}

function as_date(t: string | number | Date): Date | null {
  const d = t instanceof Date ? t : typeof t === 'number' ? new Date(t < 1e11 ? t * 1000 : t) : /^\d{4}-\d{2}-\d{2}$/.test(t) ? new Date(`${t}T12:00:00`) : new Date(t);
  return Number.isNaN(d.getTime()) ? null : d;
}

const LONG = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'long', year: 'numeric' });
const MONTH_YEAR = new Intl.DateTimeFormat('en-GB', { month: 'short', year: 'numeric' });

// 5 Mar 2024: the British long date with the month cut to three letters.
export function short_date(t: string | number | Date | null | undefined): string | null {
  if (t === null || t === undefined || t === '') return null;
  const d = as_date(t);
  if (!d) return null;
  const parts = LONG.formatToParts(d);
  return parts.map((p) => (p.type === 'month' ? p.value.slice(0, 3) : p.value)).join('');
}

export function month_year(t: string | number | Date | null | undefined): string | null {
  if (t === null || t === undefined || t === '') return null;
  const d = as_date(t);
  return d ? MONTH_YEAR.format(d).replace('Sept', 'Sep') : null;
}

export function price_text(price: string | null | undefined): string {
  // "0", "0.00", "$0.00" and "Free" all mean free.
  if (!price || !/[1-9]/.test(price)) return 'Free';
  return price;
}

const LANGUAGE_NAMES = typeof Intl.DisplayNames === 'function' ? new Intl.DisplayNames(['en'], { type: 'language', fallback: 'none' }) : null;

// English names of the page's language codes, without repeats, sorted.
export function language_names(codes: string[] | null | undefined): string[] {
  const names = new Set<string>();
  for (const code of codes ?? []) {
    let name = code;
    try {
      name = LANGUAGE_NAMES?.of(code.replace('_', '-')) ?? code;
    } catch {
      name = code;
    }
    if (!name || name.toLowerCase() === code.toLowerCase()) name = code;
    names.add(name);
  }
  return [...names].sort((a, b) => a.localeCompare(b, 'en'));
}

// The name a store page gives, else the stored app name.
export function page_name(info: AppInfo | null | undefined, app: Pick<StoreApp, 'name'> | null | undefined): string {
  return info?.name || app?.name || '';
}

// The words of a text as the suggestion lists are asked for them: at least 3 characters, at most 6.
export function suggestion_words(text: string): string[] {
  const out: string[] = [];
  for (const w of text.toLowerCase().split(/[^\p{L}\p{N}]+/u)) {
    if ([...w].length >= 3 && !out.includes(w)) out.push(w);
    if (out.length === 6) break;
  }
  return out;
}

// Apple's searches after a word, without the word itself, at most five.
export function searches_after(word: string, list: string[]): string[] {
  return list.filter((s) => s.toLowerCase() !== word).slice(0, 5);
}

export type SuggestionMove = Answer<'suggest.trends'>['moves'][number];

export function move_text(m: SuggestionMove): string {
  if (m.kind === 'entered') return `New, number ${m.now}`;
  if (m.kind === 'up' || m.kind === 'down') return `${m.before} to ${m.now}`;
  if (m.kind === 'left') return `Gone, it was ${m.before}`;
  return '';
}

export type BrandEntry = Answer<'suggest.brands'>[number];

export function brand_sentence(e: BrandEntry): string {
  if (e.at === null || e.at === undefined) return `Apple is asked about “${e.name}” with the next checks.`;
  if (e.after.length === 0) return `Apple suggests nothing after “${e.name}”.`;
  const letters = e.suggested?.letters;
  return `What Apple suggests after “${e.name}”` + (letters ? `, which it suggests after ${letters} ${letters === 1 ? 'letter' : 'letters'}` : '') + '.';
}
