// The other local storage keys of the page.
export function read_json<T>(key: string, fallback: T): T {
  try {
    const raw = localStorage.getItem(key);
    if (raw === null) return fallback;
    const v: unknown = JSON.parse(raw);
    return v === null || v === undefined ? fallback : (v as T);
  } catch {
    return fallback;
  }
}

export function write_json(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    /* storage full or unavailable: the page goes on without it */
  }
}

export type RecentPage = { to: string; title: string; detail?: string; icon?: string };

export function recent_pages(): RecentPage[] {
  const list = read_json<RecentPage[]>('velmora-recent', []);
  return Array.isArray(list) ? list : [];
}

export function remember_page(entry: RecentPage): void {
  const list = [entry, ...recent_pages().filter((p) => p.to !== entry.to)].slice(0, 6);
  write_json('velmora-recent', list);
}
