// The Google Play views of the keywords: how often each keyword stands in the Google Play texts of
// the product and its competitors, and what the Google Play ranks say.
import type { Answer, StoreApp } from '../../../frame/answer_schemas';
import { fmt, plural } from '../../../kit/fmt';

export type PlayTexts = { name?: string | null; subtitle?: string | null; description?: string | null };

// Lower case, compatibility-composed, every run of characters that are not letters or digits one
// space, no space at either end.
export function play_normal(text: string | null | undefined): string {
  return (text ?? '')
    .normalize('NFKC')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

// How often the keyword stands in the text as whole words.
export function occurrences(text: string | null | undefined, keyword: string): number {
  const hay = ` ${play_normal(text)} `;
  const needle = ` ${play_normal(keyword)} `;
  if (needle.trim() === '') return 0;
  let n = 0;
  // Neighbouring matches share the space between them.
  for (let at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.length - 1)) n++;
  return n;
}

export type Coverage = { name: boolean; short: boolean; full: number; rivals: StoreApp[] };

export function keyword_coverage(keyword: string, own: PlayTexts | null | undefined, rivals: { app: StoreApp; texts: PlayTexts | null | undefined }[]): Coverage {
  return {
    name: occurrences(own?.name, keyword) > 0,
    short: occurrences(own?.subtitle, keyword) > 0,
    full: occurrences(own?.description, keyword),
    rivals: rivals.filter((r) => r.texts && (occurrences(r.texts.name, keyword) > 0 || occurrences(r.texts.subtitle, keyword) > 0 || occurrences(r.texts.description, keyword) > 0)).map((r) => r.app),
  };
}

export function used(c: Coverage): boolean {
  return c.name || c.short || c.full > 0;
}

export function full_text(n: number): string {
  if (n === 0) return '–';
  return n === 1 ? 'Once' : `${fmt.n(n)} times`;
}

export type PlayRanks = Answer<'play.ranks'>;
export type PlayRankRow = PlayRanks['rows'][number];

export function ranks_on(answer: PlayRanks | null | undefined): boolean {
  return !!answer && (answer.on || answer.rows.some((r) => r.at !== null && r.at !== undefined));
}

// The Google Play rank cell: its text and its title.
export function play_rank_cell(row: PlayRankRow | undefined): { text: string; title: string | undefined } {
  if (row && row.at !== null && row.at !== undefined) {
    if (typeof row.rank === 'number' && row.rank > 0) return { text: String(row.rank), title: row.failure ?? undefined };
    return { text: 'Not in 30', title: row.failure ?? undefined };
  }
  if (row?.failure) return { text: 'Failed', title: row.failure };
  return { text: '–', title: 'Not checked yet' };
}

// Places gained: the place before minus the place now, when both exist.
export function play_change(row: PlayRankRow | undefined): number | null {
  if (!row || typeof row.before !== 'number' || typeof row.rank !== 'number' || row.before <= 0 || row.rank <= 0) return null;
  return row.before - row.rank;
}

export function play_stats(on: boolean, ranked: number, n: number, usedCount: number): string {
  if (on) return `${fmt.n(ranked)} of ${fmt.n(n)} in the first 30 on Google Play, ${fmt.n(usedCount)} in your text.`;
  return `${fmt.n(usedCount)} of ${fmt.n(n)} are in your text. Play ranks are off; turn them on in Settings, Checking.`;
}

export function app_store_ranked(ranked: number, n: number): string {
  return ` ${fmt.n(ranked)} of ${plural(n, 'keyword')} ranked`;
}
