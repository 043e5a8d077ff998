// Store-text drafts: the fields of each store with their limits, the draft languages, and the
// measures the tab shows beside the text.
import type { Answer } from '../../../frame/answer_schemas';
import type { AppInfo, StoreKey } from '../store_page/page_rules';
import { name_words } from '../store_page/page_rules';

export type CopyField = { id: string; label: string; max: number; half?: boolean; lines?: number };

export const COPY_FIELDS: Record<StoreKey, CopyField[]> = {
  ios: [
    { id: 'name', label: 'Name', max: 30, half: true },
    { id: 'subtitle', label: 'Subtitle', max: 30, half: true },
    { id: 'keywords', label: 'Keyword field', max: 100 },
    { id: 'promo', label: 'Promotional text', max: 170, lines: 2 },
    { id: 'description', label: 'Description', max: 4000, lines: 12 },
    { id: 'whats_new', label: 'What’s new', max: 4000, lines: 3 },
  ],
  play: [
    { id: 'title', label: 'Name', max: 30 },
    { id: 'short', label: 'Short description', max: 80 },
    { id: 'full', label: 'Full description', max: 4000, lines: 14 },
    { id: 'whats_new', label: 'What’s new', max: 500, lines: 3 },
  ],
};

export const STORE_NAMES: Record<StoreKey, string> = { ios: 'App Store', play: 'Google Play' };

const LANGS: [string, string, string][] = [
  ['en-US', 'English (US)', 'us'], ['en-GB', 'English (UK)', 'gb'], ['en-AU', 'English (Australia)', 'au'], ['en-CA', 'English (Canada)', 'ca'],
  ['ar-SA', 'Arabic', 'sa'], ['ca', 'Catalan', 'es'], ['zh-Hans', 'Chinese (Simplified)', 'cn'], ['zh-Hant', 'Chinese (Traditional)', 'tw'],
  ['hr', 'Croatian', 'hr'], ['cs', 'Czech', 'cz'], ['da', 'Danish', 'dk'], ['nl-NL', 'Dutch', 'nl'], ['fi', 'Finnish', 'fi'],
  ['fr-FR', 'French', 'fr'], ['fr-CA', 'French (Canada)', 'ca'], ['de-DE', 'German', 'de'], ['el', 'Greek', 'gr'], ['he', 'Hebrew', 'il'],
  ['hi', 'Hindi', 'in'], ['hu', 'Hungarian', 'hu'], ['id', 'Indonesian', 'id'], ['it', 'Italian', 'it'], ['ja', 'Japanese', 'jp'],
  ['ko', 'Korean', 'kr'], ['ms', 'Malay', 'my'], ['no', 'Norwegian', 'no'], ['pl', 'Polish', 'pl'], ['pt-BR', 'Portuguese (Brazil)', 'br'],
  ['pt-PT', 'Portuguese (Portugal)', 'pt'], ['ro', 'Romanian', 'ro'], ['ru', 'Russian', 'ru'], ['sk', 'Slovak', 'sk'],
  ['es-MX', 'Spanish (Mexico)', 'mx'], ['es-ES', 'Spanish (Spain)', 'es'], ['sv', 'Swedish', 'se'], ['th', 'Thai', 'th'],
  ['tr', 'Turkish', 'tr'], ['uk', 'Ukrainian', 'ua'], ['vi', 'Vietnamese', 'vn'],
];

export const DRAFT_LANGUAGES = LANGS.map(([code, label, flag]) => ({ code, label, flag }));
export const DEFAULT_LANGUAGE = 'en-US';

// The country a draft is measured against: the language's own country when the product tracks it.
export function check_country(lang: string, countries: string[]): string {
  const flag = DRAFT_LANGUAGES.find((l) => l.code === lang)?.flag;
  if (flag && countries.includes(flag)) return flag;
  return countries[0] ?? 'us';
}

export function fields_from_page(store: StoreKey, info: Pick<AppInfo, 'name' | 'subtitle' | 'description' | 'whatsNew'> | null | undefined): Record<string, string> {
  if (!info) return {};
  const texts = [info.name ?? '', info.subtitle ?? '', info.description ?? '', info.whatsNew ?? ''];
  const ids = store === 'ios' ? ['name', 'subtitle', 'description', 'whats_new'] : ['title', 'short', 'full', 'whats_new'];
  const out: Record<string, string> = {};
  ids.forEach((id, i) => {
    if (texts[i]) out[id] = texts[i];
  });
  return out;
}

export function text_words(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter(Boolean);
}

// The page text a draft field stands for, to show what competitors wrote there.
export const PAGE_COUNTERPART: Record<string, 'name' | 'subtitle' | 'description' | 'whatsNew' | undefined> = {
  name: 'name',
  title: 'name',
  subtitle: 'subtitle',
  short: 'subtitle',
  description: 'description',
  full: 'description',
  whats_new: 'whatsNew',
};

// The fields whose words count for covering a keyword.
export const COVERING_FIELDS: Record<StoreKey, string[]> = { ios: ['name', 'subtitle', 'keywords'], play: ['title', 'short', 'full'] };

// Why a keyword is not covered: its words missing from the covering fields, or the phrase itself.
export function missing_words(keyword: string, store: StoreKey, fields: Record<string, string>): string {
  const have = new Set(COVERING_FIELDS[store].flatMap((id) => text_words(fields[id] ?? '')));
  const gone = text_words(keyword).filter((w) => !have.has(w));
  return gone.length ? [...new Set(gone)].join(', ') : 'the whole phrase';
}

export type Repeat = Answer<'copy.check'>['repeats'][number];

// Apple counts a word once across name, subtitle and keyword field: the note under such a field.
export function twice_note(field: string, repeats: Repeat[]): string | null {
  if (!['name', 'subtitle', 'keywords'].includes(field)) return null;
  const words = repeats.filter((r) => r.fields.includes(field)).map((r) => r.word);
  return words.length ? `Twice: ${words.join(', ')}. Apple counts a word once.` : null;
}

export function copy_all_text(forms: { store: StoreKey; fields: Record<string, string> }[]): string {
  return forms.map((f) => COPY_FIELDS[f.store].map((c) => `${c.label}\n${f.fields[c.id] ?? ''}`).join('\n\n')).join('\n\n');
}

export function ai_question(store: StoreKey, product: string, field: CopyField): string {
  return `Use Velmora. Read my ${STORE_NAMES[store]} draft, keywords and competitors of ${product}, then save three ${field.label.toLowerCase()} suggestions of at most ${field.max} characters as drafts, each with one sentence saying why.`;
}

// The competitors' name words that no draft field uses, by how many competitors use them.
export function words_they_use(pages: (Pick<AppInfo, 'name' | 'subtitle'> | null | undefined)[], fields: Record<string, string>, max = 18): [string, number][] {
  const mine = new Set(Object.values(fields).flatMap(text_words));
  const counts = new Map<string, number>();
  for (const p of pages) for (const w of name_words(p)) if (!mine.has(w)) counts.set(w, (counts.get(w) ?? 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0])).slice(0, max);
}

export function code_points(text: string): number {
  return [...text].length;
}

export type Version = Answer<'draft'>['versions'][number];

// Suggestions (not the user's own saves) that hold a text for the field.
export function suggestions_for(versions: Version[], field: string): Version[] {
  return versions.filter((v) => v.state !== 'saved' && (v.fields[field] ?? '') !== '');
}

export function version_author(v: Version): string {
  if (v.state === 'saved') return 'Saved by you';
  return `From ${v.by}` + (v.state === 'used' ? ', used' : '');
}
