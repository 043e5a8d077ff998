// The look-up queue of the discover tab: keywords whose search is read one after the other in the
// background, so that their difficulty reaches the list. One queue serves the whole UI session.
import { create } from 'zustand';

export type LookupItem = { text: string; country: string; platform: string };
export type LookupState = { waiting: LookupItem[]; now: LookupItem | null };

export const same_item = (a: LookupItem, b: LookupItem) => a.text === b.text && a.country === b.country && a.platform === b.platform;

export function item_state(s: LookupState, item: LookupItem): 'now' | 'waiting' | null {
  if (s.now && same_item(s.now, item)) return 'now';
  return s.waiting.some((w) => same_item(w, item)) ? 'waiting' : null;
}

export function make_lookup_queue(run: (item: LookupItem) => Promise<unknown>, refresh: () => void) {
  const store = create<LookupState>(() => ({ waiting: [], now: null }));
  const work = async () => {
    for (;;) {
      const { waiting } = store.getState();
      if (waiting.length === 0) {
        store.setState({ now: null });
        return;
      }
      const [item, ...rest] = waiting;
      store.setState({ now: item, waiting: rest });
      try {
        await run(item);
      } catch {
        // A look-up that fails leaves the keyword as it was.
      }
      refresh();
    }
  };
  return {
    store,
    // Adds the items not already waiting or running, and starts the worker when it is idle.
    add(items: LookupItem[]) {
      const s = store.getState();
      const fresh: LookupItem[] = [];
      for (const it of items) if (item_state(s, it) === null && !fresh.some((f) => same_item(f, it))) fresh.push(it);
      if (fresh.length === 0) return;
      const idle = s.now === null;
      store.setState({ waiting: [...s.waiting, ...fresh] });
      if (idle) void work();
    },
    // Empties the waiting list; the item being looked up finishes.
    stop() {
      store.setState({ waiting: [] });
    },
  };
}
