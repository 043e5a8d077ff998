import { read_json, write_json } from '../frame/local';

export type Step = 'welcome' | 'goal' | 'app' | 'about' | 'countries' | 'words' | 'how';
export type Progress = { step: Step; goal: 'app' | 'rival' | 'idea'; product: number | string | null; countries: string[]; words: string[] };

export const PROGRESS_KEY = 'velmora-first-steps';

export function load_progress(country: string): Progress {
  const start: Progress = { step: 'welcome', goal: 'app', product: null, countries: [country], words: [] };
  const stored = read_json<Partial<Progress> | null>(PROGRESS_KEY, null);
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return start;
  return { ...start, ...stored };
}

export function save_progress(p: Progress): void {
  write_json(PROGRESS_KEY, p);
}

export function clear_progress(): void {
  try {
    localStorage.removeItem(PROGRESS_KEY);
  } catch {
    /* ignore */
  }
}

export const STEP_MARK: Partial<Record<Step, number>> = { goal: 1, app: 2, about: 2, countries: 3, words: 4, how: 5 };

export function suggested_countries(own: string | undefined): string[] {
  return [...new Set([own ?? 'us', 'us', 'gb', 'de', 'fr', 'jp', 'ca'])];
}

// The country changes for a product made in this flow.
export function country_changes(before: string[], after: string[]): { add: string[]; remove: string[] } {
  return { add: after.filter((c) => !before.includes(c)), remove: before.filter((c) => !after.includes(c)) };
}
