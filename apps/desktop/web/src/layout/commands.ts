// The app-wide commands: one entry for the shortcuts, the application menu and the search palette.
import type { Library, Product } from '../frame/answer_schemas';
import { open_dialog } from '../frame/dialog_store';
import { ui_store } from '../frame/ui_store';
import { call_engine } from '../frame/bridge';
import { refresh_now, run_action, show_error } from '../frame/query';
import { show_toast } from '../kit/Toasts';
import { read_json } from '../frame/local';
import { useEffect, useRef } from 'react';

export const NAV_ITEMS = [
  { to: '/overview', label: 'Overview', icon: 'house' },
  { to: '/research', label: 'Research', icon: 'magnifying-glass' },
  { to: '/charts', label: 'Charts', icon: 'list-numbers' },
  { to: '/ideas', label: 'Ideas', icon: 'lightbulb' },
  { to: '/alerts', label: 'Alerts', icon: 'bell' },
] as const;

export const ZOOM_STEPS = [0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

export function stored_zoom(): number {
  const v = Number(read_json<unknown>('velmora-zoom', 1));
  return Number.isFinite(v) && v > 0 ? v : 1;
}

export function zoom_step(current: number, dir: 1 | -1 | 0): number {
  if (dir === 0) return 1;
  let i = ZOOM_STEPS.indexOf(current);
  if (i < 0) i = ZOOM_STEPS.findIndex((z) => z >= current);
  if (i < 0) i = ZOOM_STEPS.length - 1;
  const j = Math.max(0, Math.min(ZOOM_STEPS.length - 1, i + dir));
  return ZOOM_STEPS[j];
}

// The product that commands act on: the route's, else the last app page opened, else the first non-idea.
export function command_product(lib: Library, routeId: string | undefined): Product | undefined {
  const byId = (id: unknown) => lib.products.find((p) => String(p.id) === String(id));
  return (routeId !== undefined ? byId(routeId) : undefined) ?? (ui_store.getState().lastApp !== null ? byId(ui_store.getState().lastApp) : undefined) ?? lib.products.find((p) => p.kind !== 'idea');
}

export type CommandContext = {
  library: Library;
  routeId: string | undefined;
  onAppPage: boolean;
  navigate: (to: string) => void;
  openCountries: () => void;
};

function check_all() {
  void run_action('check.all', {}, { done: 'Everything will be checked again' });
}

export function run_command(name: string, ctx: CommandContext): void {
  const product = command_product(ctx.library, ctx.routeId);
  switch (name) {
    case 'search':
      open_dialog({ what: 'search' });
      return;
    case 'add-app':
      open_dialog({ what: 'add-app' });
      return;
    case 'add-keywords':
      open_dialog(product ? { what: 'add-keywords', product: product.id } : { what: 'add-app' });
      return;
    case 'import':
      open_dialog(product ? { what: 'import', product: product.id } : { what: 'add-app' });
      return;
    case 'refresh': {
      const p = ctx.onAppPage && ctx.routeId !== undefined ? ctx.library.products.find((x) => String(x.id) === ctx.routeId) : undefined;
      if (p) void run_action('check.product', { product: p.id }, { done: `${p.name} will be checked now` });
      else check_all();
      return;
    }
    case 'check-all':
      check_all();
      return;
    case 'settings':
      ctx.navigate('/settings/general');
      return;
    case 'support':
      ctx.navigate('/support/new');
      return;
    case 'countries':
      ctx.openCountries();
      return;
    case 'export':
      window.dispatchEvent(new CustomEvent('velmora-export'));
      return;
    case 'undo':
      void (async () => {
        try {
          const changes = await call_engine('changes', {});
          if (!Array.isArray(changes) || changes.length === 0) return;
          await call_engine('undo', { id: changes[0].id });
          show_toast({ text: 'Undone' });
          refresh_now(['library', 'keywords']);
        } catch (e) {
          show_error(e);
        }
      })();
      return;
    case 'next':
    case 'previous': {
      if (!product) return;
      const apps = ctx.library.products.filter((p) => p.kind !== 'idea');
      const i = apps.findIndex((p) => p.id === product.id);
      if (apps.length === 0) return;
      const j = i < 0 ? 0 : (i + (name === 'next' ? 1 : -1) + apps.length) % apps.length;
      ctx.navigate(`/app/${apps[j].id}/keywords`);
      return;
    }
    default:
      if (NAV_ITEMS.some((n) => n.to === name)) ctx.navigate(name);
  }
}

export type KeyLike = { key: string; metaKey: boolean; ctrlKey: boolean; altKey: boolean; shiftKey: boolean; target: EventTarget | null };

function in_text_field(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable || el.closest?.('[contenteditable="true"]') !== null;
}

export type KeyAction = { zoom: 1 | -1 | 0 } | { command: string } | null;

// What a key press means; the command key is Command on macOS and Control elsewhere.
export function key_action(e: KeyLike, mac: boolean): KeyAction {
  const cmd = mac ? e.metaKey : e.ctrlKey;
  if (!cmd || e.altKey) return null;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (k === '+' || k === '=') return { zoom: 1 };
  if (k === '-') return { zoom: -1 };
  if (k === '0') return { zoom: 0 };
  if (e.shiftKey) return k === 'n' ? { command: 'add-app' } : null;
  const map: Record<string, string> = { k: 'search', n: 'add-keywords', r: 'refresh', ',': 'settings', l: 'countries', e: 'export', ']': 'next', '[': 'previous' };
  if (map[k]) return { command: map[k] };
  if (k === 'z') return in_text_field(e.target) ? null : { command: 'undo' };
  if (/^[1-5]$/.test(k)) return { command: NAV_ITEMS[Number(k) - 1].to };
  return null;
}

export const MENU_ECHO_MS = 600;

// A menu event repeats the shortcut that the menu's accelerator already ran when it comes within 600 ms.
export function menu_runs(id: string, last: { name: string; at: number } | null, now: number): boolean {
  return !(last && last.name === id && now - last.at < MENU_ECHO_MS);
}

export function history_key(e: KeyLike, mac: boolean): 'back' | 'forward' | null {
  if (e.shiftKey || in_text_field(e.target)) return null;
  if (mac ? !e.metaKey || e.altKey : !e.altKey || e.ctrlKey || e.metaKey) return null;
  if (e.key === 'ArrowLeft') return 'back';
  if (e.key === 'ArrowRight') return 'forward';
  return null;
}

export function command_key_hint(mac: boolean, key: string): string {
  return mac ? `⌘${key}` : `Ctrl ${key}`;
}

// Lets the screen on view run its export when the export command arrives.
export function useExportRequest(handler: () => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    const on = () => ref.current();
    window.addEventListener('velmora-export', on);
    return () => window.removeEventListener('velmora-export', on);
  }, []);
}
