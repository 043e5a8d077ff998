// What the Reviews tab decides without the screen: the filters it sends, the CSV files it writes,
// the highlighted parts of a review, the empty states and the topic table's figures.
import type { Id } from '../../../frame/types';
import type { Answer, Product, ReviewRow, StoreApp } from '../../../frame/answer_schemas';
import { csv_text, file_safe } from '../../../parts/csv';
import { fmt, plural } from '../../../kit/fmt';

export type { ReviewRow };
export type ReviewPage = Answer<'app.reviews'>;
export type TopicTable = Answer<'topics'>;

export type ReviewFilter = {
  country: string | null;
  stars: number[];
  version: string | null;
  topic: string | null;
  text: string | null;
  sort: 'new' | 'low' | 'high';
  offset: number;
  limit: number;
};

// The star choices of the review list; "all" sends no stars.
export const STAR_CHOICES: { value: string; label: string; stars: number[] }[] = [
  { value: 'all', label: '1 to 5 stars', stars: [] },
  { value: '12', label: '1 and 2 stars', stars: [1, 2] },
  { value: '3', label: '3 stars', stars: [3] },
  { value: '45', label: '4 and 5 stars', stars: [4, 5] },
  { value: '1', label: '1 star', stars: [1] },
  { value: '5', label: '5 stars', stars: [5] },
];

export const ORDER_CHOICES = [
  { value: 'new', label: 'Newest first' },
  { value: 'low', label: 'Lowest first' },
  { value: 'high', label: 'Highest first' },
] as const;

export const FIRST_LIMIT = 40;
export const MORE_STEP = 60;
export const EXPORT_LIMIT = 5000;
export const SEARCH_PAUSE_MS = 250;

export type ListState = { country: string; stars: string; version: string; topic: string; order: 'new' | 'low' | 'high'; text: string; limit: number };

export function list_start(q?: string): ListState {
  return { country: 'all', stars: 'all', version: 'all', topic: 'all', order: 'new', text: q ?? '', limit: FIRST_LIMIT };
}

export function review_filter(s: ListState): ReviewFilter {
  const text = s.text.trim();
  return {
    country: s.country === 'all' ? null : s.country,
    stars: STAR_CHOICES.find((c) => c.value === s.stars)?.stars ?? [],
    version: s.version === 'all' ? null : s.version,
    topic: s.topic === 'all' ? null : s.topic,
    text: text ? text : null,
    sort: s.order,
    offset: 0,
    limit: s.limit,
  };
}

// The parts of a review's text with the search text marked: case-insensitive, matched literally.
export function highlight_parts(text: string, search: string | null | undefined): { text: string; hit: boolean }[] {
  const needle = (search ?? '').trim();
  if (!needle || !text) return text ? [{ text, hit: false }] : [];
  const re = new RegExp(needle.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&'), 'giu');
  const out: { text: string; hit: boolean }[] = [];
  let at = 0;
  for (const m of text.matchAll(re)) {
    const start = m.index ?? 0;
    if (start > at) out.push({ text: text.slice(at, start), hit: false });
    out.push({ text: m[0], hit: true });
    at = start + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at), hit: false });
  return out;
}

export function utc_day(at: number): string {
  return new Date(at * 1000).toISOString().slice(0, 10);
}

export function review_csv(appName: string, rows: ReviewRow[]): string {
  return csv_text([
    ['App', 'Date', 'Country', 'Stars', 'Title', 'Review', 'Version', 'Language'],
    ...rows.map((r) => [appName, utc_day(r.at), r.country, r.stars, r.title, r.body, r.version ?? '', r.lang]),
  ]);
}

export function reviews_file(appName: string): string {
  return file_safe(`${appName} reviews`) + '.csv';
}

export function topic_file(appName: string, topic: string): string {
  return file_safe(`${appName} ${topic}`) + '.csv';
}

export type EmptyReviews = { title: string; text: string; readNow: boolean };

// What the list says when no review is shown; `waiting` is the number of countries still queued.
export function empty_reviews(s: ListState, waiting: number): EmptyReviews {
  const searching = s.text.trim() !== '';
  const starred = s.stars !== 'all';
  const readNow = s.country !== 'all';
  if (waiting > 0 && !searching && !starred)
    return {
      title: 'Reading reviews',
      text: (waiting === 1 ? 'One country is' : `${fmt.n(waiting)} countries are`) + ' still in the queue. They show up here as they come in.',
      readNow: false,
    };
  const filtered = searching || starred || s.version !== 'all' || s.topic !== 'all';
  return {
    title: filtered ? 'No review fits' : 'No reviews yet',
    text: searching || starred ? 'Take a filter away to see more.' : 'They are read once a day. Apps with few written reviews may have none in a country.',
    readNow,
  };
}

export function reviews_count(n: number): string {
  return plural(n, 'review');
}

// Topic ids of own topics carry their number after "own:".
export function own_topic_number(id: string): number | null {
  const m = /^own:(\d+)$/.exec(id);
  return m ? Number(m[1]) : null;
}

// The topics of a review, by their names where the answer lists them.
export function topic_names(ids: string[], topics: { id: string; name: string }[]): string[] {
  return ids.map((id) => topics.find((t) => t.id === id)?.name ?? id);
}

// The topic table.
export const MATRIX_STARS: { value: string; label: string; stars: number[] }[] = [
  { value: '12', label: '1 and 2 stars', stars: [1, 2] },
  { value: '123', label: '1 to 3 stars', stars: [1, 2, 3] },
  { value: '45', label: '4 and 5 stars', stars: [4, 5] },
];

export const MATRIX_HOW_MANY: { value: string; label: string; newest: number | null }[] = [
  { value: '200', label: 'Newest 200 each', newest: 200 },
  { value: '1000', label: 'Newest 1,000 each', newest: 1000 },
  { value: 'all', label: 'All we have', newest: null },
];

export type MatrixApp = { app: StoreApp; name: string; rivalId: Id | null };

// The apps of the table: the product first, then each competitor, by the chosen stores.
export function matrix_apps(product: Product, stores: ('ios' | 'play')[]): MatrixApp[] {
  const both = stores.includes('ios') && stores.includes('play');
  const onlyPlay = !both && stores.length === 1 && stores[0] === 'play';
  const out: MatrixApp[] = [];
  const add = (owner: { name: string; ios: StoreApp | null; play: StoreApp | null }, rivalId: Id | null) => {
    const label = (app: StoreApp, store: string) => (owner.name || app.name) + (both ? store : '');
    if (both) {
      if (owner.ios) out.push({ app: owner.ios, name: label(owner.ios, ' (App Store)'), rivalId });
      if (owner.play) out.push({ app: owner.play, name: label(owner.play, ' (Google Play)'), rivalId });
      return;
    }
    const app = onlyPlay ? (owner.play ?? owner.ios) : (owner.ios ?? owner.play);
    if (app) out.push({ app, name: label(app, ''), rivalId });
  };
  add(product, null);
  for (const r of product.rivals) add(r, r.id);
  return out;
}

// A cell's share: the count against the app's low reviews; shown never as 0% for a count above 0.
export function topic_share(count: number, low: number): number {
  return low > 0 ? count / low : 0;
}

export function share_text(count: number, low: number): string {
  if (count === 0) return '–';
  return `${Math.max(1, Math.round(topic_share(count, low) * 100))}%`;
}

// The columns holding the row's largest share, when that share is above 0; all of them on a tie.
export function largest_shares(counts: number[], lows: number[]): number[] {
  const shares = counts.map((c, i) => topic_share(c, lows[i] ?? 0));
  const top = Math.max(0, ...shares);
  if (top <= 0) return [];
  return shares.flatMap((v, i) => (v === top ? [i] : []));
}

// The topic rows by count, largest first; each keeps its column in the answer's counts.
export function topic_rows(table: TopicTable): { topic: TopicTable['topics'][number]; index: number }[] {
  return table.topics.map((topic, index) => ({ topic, index })).sort((a, b) => b.topic.count - a.topic.count);
}

export function matrix_csv(table: TopicTable, names: string[]): string {
  const head: string[] = ['Topic'];
  table.apps.forEach((_, i) => head.push(names[i] ?? table.apps[i].app.name, 'of low reviews'));
  const lines: (string | number)[][] = [head];
  for (const { topic, index } of topic_rows(table)) {
    const line: (string | number)[] = [topic.name];
    for (const a of table.apps) line.push(a.counts[index] ?? 0, a.low);
    lines.push(line);
  }
  return csv_text(lines);
}

export function low_text(low: number, read: number, good: boolean): string {
  if (read === 0) return 'No written reviews here yet';
  return `${fmt.n(low)} ${good ? 'good' : 'low'} of ${fmt.n(read)}`;
}

const languageNames = typeof Intl.DisplayNames === 'function' ? new Intl.DisplayNames(['en'], { type: 'language' }) : null;

export function language_name(code: string): string {
  try {
    return languageNames?.of(code) ?? code;
  } catch {
    return code;
  }
}

export function reader_description(appName: string, stars: number[], lang: string): string {
  return `${appName}, ${stars.join(' and ')} stars, ${language_name(lang)}`;
}

export function reader_share(count: number, low: number): string {
  return `${Math.round((count / Math.max(1, low)) * 100)}%`;
}

export const AI_TEXT_LIMIT = 6000;

// The text for an AI chat site: the whole text when it is short enough for a link, else the first
// part with a note that the reviews follow.
export function reader_prompt(appName: string, topic: string, rows: Pick<ReviewRow, 'stars' | 'title' | 'body'>[]): { copied: string; linked: string } {
  const intro = `These are public store reviews of ${appName} about “${topic}”. Group what people want and quote short examples.`;
  const copied = intro + '\n\n' + rows.map((r) => `${r.stars}★ ${r.title}: ${r.body}`).join('\n');
  const linked = copied.length < AI_TEXT_LIMIT ? copied : `${intro}\n\n(I will paste the ${rows.length} reviews in the next message.)`;
  return { copied, linked };
}
