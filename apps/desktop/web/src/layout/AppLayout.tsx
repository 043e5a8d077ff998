import { useEffect, useRef, type ReactNode } from 'react';
import { useLocation, useRouter } from '@tanstack/react-router';
import { useQueryClient } from '@tanstack/react-query';
import { useLibrary, useNavigate, useRouteProductId } from '../frame/context';
import { ui_store } from '../frame/ui_store';
import { dialog_store, open_dialog } from '../frame/dialog_store';
import { call_engine, event_text, listen_engine, shell_api, type EngineEvent } from '../frame/bridge';
import { in_app, is_mac } from '../frame/host';
import { write_json } from '../frame/local';
import { show_error } from '../frame/query';
import { key_action, history_key, menu_runs, run_command, stored_zoom, zoom_step, type CommandContext } from './commands';
import { dialog_open } from '../kit/layers';
import { show_toast } from '../kit/Toasts';
import { Sidebar } from './Sidebar';
import { UpdateBand } from './UpdateBand';
import { SearchPalette } from './SearchPalette';
import { DialogHost } from '../dialogs/DialogHost';

// Opens the country picker of the page header.
export function open_header_countries() {
  const right = document.querySelector('.d-page__right');
  if (!right) return;
  const selects = [...right.querySelectorAll<HTMLButtonElement>('.a-select')];
  const pick = selects.find((s) => (s.dataset.label ?? '').startsWith('Country')) ?? selects[0];
  pick?.click();
}

export function saved_toast_text(path: string): string {
  const parts = path.split(/[/\\]/).filter(Boolean);
  return 'Saved to ' + (parts.length <= 1 ? path : parts.slice(-2).join('/'));
}

export function AppLayout({ children }: { children: ReactNode }) {
  const narrow = ui_store((s) => s.narrow);
  const lib = useLibrary();
  const navigate = useNavigate();
  const router = useRouter();
  const client = useQueryClient();
  const path = useLocation({ select: (l) => l.pathname });
  const routeId = useRouteProductId();
  const ctxRef = useRef<CommandContext>({ library: lib, routeId, onAppPage: false, navigate, openCountries: open_header_countries });
  ctxRef.current = { library: lib, routeId, onAppPage: path.startsWith('/app/'), navigate, openCountries: open_header_countries };
  const lastShortcut = useRef<{ name: string; at: number } | null>(null);

  // Keyboard, menu, mouse and zoom.
  useEffect(() => {
    const mac = is_mac();
    const z = stored_zoom();
    if (z !== 1) void shell_api.zoom(z).catch(() => {});
    const onKey = (e: KeyboardEvent) => {
      const a = key_action(e, mac);
      if (a && 'zoom' in a) {
        e.preventDefault();
        const next = zoom_step(stored_zoom(), a.zoom);
        write_json('velmora-zoom', next);
        void shell_api.zoom(next).catch(() => {});
        return;
      }
      if (a && 'command' in a) {
        e.preventDefault();
        lastShortcut.current = { name: a.command, at: Date.now() };
        if (!dialog_open() && !dialog_store.getState().open) run_command(a.command, ctxRef.current);
        return;
      }
      const h = history_key(e, mac);
      if (h && !dialog_open() && !dialog_store.getState().open) {
        e.preventDefault();
        if (h === 'back') router.history.back();
        else router.history.forward();
      }
    };
    const onMenu = (e: Event) => {
      const id = String((e as CustomEvent).detail ?? '');
      if (menu_runs(id, lastShortcut.current, Date.now())) run_command(id, ctxRef.current);
    };
    const onMouseDown = (e: MouseEvent) => {
      if (e.button === 3 || e.button === 4) e.preventDefault();
    };
    const onMouseUp = (e: MouseEvent) => {
      if (e.button !== 3 && e.button !== 4) return;
      e.preventDefault();
      if (dialog_open() || dialog_store.getState().open) return;
      if (e.button === 3) router.history.back();
      else router.history.forward();
    };
    const onSaved = (e: Event) => {
      const p = String((e as CustomEvent).detail ?? '');
      show_toast({ text: saved_toast_text(p), icon: 'check', action: { label: mac ? 'Show in Finder' : 'Show in folder', run: () => void shell_api.reveal(p).catch(() => {}) } });
    };
    const onFocus = () => {
      if (!in_app()) return;
      void shell_api.nextPage().then(
        (page) => page?.to && ctxRef.current.navigate(page.to),
        () => {},
      );
    };
    const listeners: [string, EventListener][] = [
      ['keydown', onKey as EventListener],
      ['velmora-menu', onMenu],
      ['mousedown', onMouseDown as EventListener],
      ['mouseup', onMouseUp as EventListener],
      ['velmora-saved', onSaved],
      ['focus', onFocus],
    ];
    for (const [name, fn] of listeners) window.addEventListener(name, fn);
    // A page chosen while the window was closed waits in the shell: a window that opens with
    // the focus already in it sends no focus event, so ask once now too.
    onFocus();
    return () => {
      for (const [name, fn] of listeners) window.removeEventListener(name, fn);
    };
  }, [router]);

  // Event actions beside the refresh map.
  useEffect(
    () =>
      listen_engine((e: EngineEvent) => {
        switch (e.type) {
          case 'go':
            if ((e.page as { to?: string })?.to) ctxRef.current.navigate((e.page as { to: string }).to);
            break;
          case 'menu':
            window.dispatchEvent(new CustomEvent('velmora-menu', { detail: e.id }));
            break;
          case 'ask-close':
            open_dialog({ what: 'close' });
            break;
          case 'update':
            void client.invalidateQueries({ queryKey: ['update'] });
            break;
          case 'ai-change': {
            const undo = e.undo;
            show_toast({
              text: event_text(e.text),
              icon: 'plugs-connected',
              action:
                undo !== null && undo !== undefined
                  ? {
                      label: 'Undo',
                      run: () => void call_engine('undo', { id: undo }).catch((err) => show_error(err)),
                    }
                  : undefined,
            });
            break;
          }
          case 'notify':
            if (!in_app()) show_toast({ text: `${event_text(e.title)}. ${event_text(e.body)}`, icon: 'bell' });
            break;
        }
      }),
    [client],
  );

  return (
    <div className={'d-app' + (narrow ? ' d-app--narrow' : '')}>
      <button type="button" className="d-skip" onClick={() => document.getElementById('d-page')?.focus()}>
        Go to the page
      </button>
      <Sidebar />
      <main className="d-content" id="d-page" tabIndex={-1}>
        <UpdateBand />
        <div className="d-content__page">{children}</div>
      </main>
      <DialogHost />
      <SearchPalette />
    </div>
  );
}
