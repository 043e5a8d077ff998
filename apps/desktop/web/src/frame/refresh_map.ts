// Which cached answers each engine event makes stale. Events are gathered for 900 ms and then the
// union of their methods is refreshed once.
export const REFRESH_MAP: Record<string, string[]> = {
  progress: ['status', 'status.countries'],
  finished: ['status', 'overview', 'events', 'checks.failed'],
  keyword: ['keywords', 'keyword.detail', 'keyword.history', 'overview', 'spread', 'compare', 'discover', 'shared', 'idea', 'checks.failed', 'happenings', 'sides', 'suggest.tail', 'suggest.trends', 'suggest.brands'],
  library: ['library', 'keywords', 'spread', 'overview', 'sides', 'idea', 'discover', 'tags', 'shared', 'compare'],
  // The backups answer names the backup folder, a setting.
  settings: ['boot', 'backups'],
  apps: ['page', 'sides', 'library', 'app.ratings', 'app.ratingDays', 'page.changes', 'happenings', 'app.charts'],
  suggestions: ['discover', 'hints', 'suggest.tail', 'suggest.trends', 'suggest.brands', 'suggest.lists'],
  chart: ['charts', 'app.charts', 'sides', 'overview', 'happenings'],
  reviews: ['app.reviews', 'app.reviewsWaiting', 'topics', 'happenings'],
  network: ['status'],
  slowed: ['status'],
  broken: ['status'],
  // A kept message that went out is announced by the fresh ticket list: the waiting count follows.
  tickets: ['tickets', 'outbox'],
  popularity: ['popular', 'keywords', 'keyword.detail', 'discover', 'compare', 'research'],
  config: ['boot'],
  ai: ['ai', 'keywords', 'tags', 'draft', 'library'],
};

export const REFRESH_DELAY_MS = 900;

export type Timers = {
  set: (fn: () => void, ms: number) => unknown;
};

export function make_refresh_scheduler(refresh: (methods: string[]) => void, timers: Timers = { set: (fn, ms) => setTimeout(fn, ms) }) {
  const pending = new Set<string>();
  let running = false;
  return function schedule_refresh(event: { type: string }) {
    for (const m of REFRESH_MAP[event.type] ?? []) pending.add(m);
    if (pending.size === 0 || running) return;
    running = true;
    timers.set(() => {
      running = false;
      const methods = [...pending];
      pending.clear();
      refresh(methods);
    }, REFRESH_DELAY_MS);
  };
}
