import { host, in_app } from './host';
import type { Answer, Method } from './answer_schemas';

// The error of a failed engine call or shell command; `message` is shown to the user as it is.
export class CommandError extends Error {
  code: string;
  detail?: string;
  retryAt?: number;
  constructor(code: string, message: string, detail?: string, retryAt?: number) {
    super(message);
    this.name = 'CommandError';
    this.code = code;
    this.detail = detail;
    this.retryAt = retryAt;
  }
}

export function error_text(e: unknown): string {
  if (e && typeof e === 'object' && 'message' in e && typeof e.message === 'string') return e.message;
  return String(e);
}

// Turns whatever the shell rejected with into a CommandError.
export function to_command_error(failure: unknown): CommandError {
  if (failure instanceof CommandError) return failure;
  let value = failure;
  if (typeof value === 'string') {
    try {
      const parsed: unknown = JSON.parse(value);
      if (parsed && typeof parsed === 'object') value = parsed;
    } catch {
      /* a plain text failure */
    }
  }
  if (value && typeof value === 'object' && typeof (value as { code?: unknown }).code === 'string' && typeof (value as { message?: unknown }).message === 'string') {
    const v = value as { code: string; message: string; detail?: string; retryAt?: number };
    return new CommandError(v.code, v.message, v.detail, v.retryAt);
  }
  return new CommandError('INTERNAL', 'That did not work.', failure instanceof Error ? failure.message : String(failure));
}

async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  try {
    return await host()!.invoke(cmd, args);
  } catch (e) {
    throw to_command_error(e);
  }
}

const NO_BRIDGE = new CommandError('INTERNAL', 'The engine does not answer. Start the bridge.');

async function dev_call(method: string, args: unknown): Promise<unknown> {
  let res: Response;
  try {
    res = await fetch('/engine/call', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ method, args }) });
  } catch {
    throw NO_BRIDGE;
  }
  let body: unknown;
  try {
    body = await res.json();
  } catch {
    throw NO_BRIDGE;
  }
  if (!res.ok) throw to_command_error(body);
  return body;
}

// Runs an engine operation; its answer has the type of the operation's schema.
export async function call_engine<M extends Method>(method: M, args: Record<string, unknown> = {}): Promise<Answer<M>> {
  const answer = in_app() ? await invoke('call', { method, args }) : await dev_call(method, args);
  // Development builds and tests hold every answer to its schema; production builds leave the
  // check and the schemas out.
  if (import.meta.env.DEV) (await import('./answer_check')).check_answer(method, answer);
  return answer as Answer<M>;
}

function saved(path: unknown) {
  if (typeof path === 'string' && path) window.dispatchEvent(new CustomEvent('velmora-saved', { detail: path }));
}

function download(name: string, blob: Blob) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export const shell_api = {
  // The version of the downloaded update the shell holds (its text, as "0.2.0"), or none.
  updateReady: async (): Promise<string | null> => {
    const version = in_app() ? await invoke('update_ready') : null;
    return typeof version === 'string' && version !== '' ? version : null;
  },
  lookUpdate: async (): Promise<unknown> => (in_app() ? invoke('look_update') : null),
  open: async (url: string): Promise<void> => {
    if (in_app()) await invoke('open_link', { url });
    else window.open(url, '_blank', 'noopener');
  },
  saveText: async (name: string, text: string): Promise<void> => {
    if (!in_app()) return download(name, new Blob(['\uFEFF' + text], { type: 'text/csv' }));
    saved(await invoke('save_file', { name, text }));
  },
  savePicture: async (name: string, blob: Blob): Promise<void> => {
    if (!in_app()) return download(name, blob);
    const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()));
    saved(await invoke('save_file', { name, bytes }));
  },
  reveal: async (path: string): Promise<void> => {
    if (in_app()) await invoke('reveal_saved', { path });
  },
  openCsv: async (): Promise<{ name: string; text: string } | null> => {
    if (in_app()) return (await invoke('open_csv')) as { name: string; text: string } | null;
    return new Promise((resolve) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = '.csv,.tsv,.txt';
      input.onchange = async () => {
        const f = input.files?.[0];
        resolve(f ? { name: f.name, text: await f.text() } : null);
      };
      input.click();
    });
  },
  chooseFolder: async (): Promise<string | null> => (in_app() ? ((await invoke('choose_folder')) as string | null) : null),
  showFolder: async (which: string): Promise<void> => {
    if (in_app()) await invoke('show_folder', { which });
  },
  zoom: async (to: number): Promise<void> => {
    if (in_app()) await invoke('zoom', { to });
  },
  closeWindow: async (keep: boolean): Promise<void> => {
    if (in_app()) await invoke('close_window', { keep });
    else await call_engine('settings.set', { keepRunning: keep, closeAsked: true });
  },
  restart: async (): Promise<void> => {
    if (in_app()) await invoke('restart');
  },
  rescue: async (path: string | null): Promise<unknown> => {
    if (in_app()) return invoke('rescue', { path });
    const res = await fetch('/engine/shell/rescue', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ path }) }).catch(() => {
      throw NO_BRIDGE;
    });
    const body: unknown = await res.json().catch(() => {
      throw NO_BRIDGE;
    });
    if (!res.ok) throw to_command_error(body);
    return body;
  },
  nextPage: async (): Promise<{ to: string } | null> => (in_app() ? ((await invoke('next_page')) as { to: string } | null) : null),
  askNotifications: async (): Promise<boolean> => (in_app() ? Boolean(await invoke('ask_notifications')) : true),
};

export type EngineEvent = { type: string; [k: string]: unknown };

// A text member of an event, else nothing.
export function event_text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// Subscribes to the app event "engine"; the function it returns unsubscribes, also when called
// before the subscription has finished.
export function listen_engine(handler: (e: EngineEvent) => void): () => void {
  let stopped = false;
  const deliver = (payload: unknown) => {
    if (stopped) return;
    let p = payload;
    if (typeof p === 'string') {
      try {
        p = JSON.parse(p);
      } catch {
        return;
      }
    }
    if (p && typeof p === 'object' && 'payload' in p && !('type' in p)) p = p.payload;
    if (p && typeof p === 'object' && typeof (p as EngineEvent).type === 'string') handler(p as EngineEvent);
  };
  const h = host();
  if (h) {
    let unlisten: (() => void) | null = null;
    Promise.resolve(h.listen('engine', deliver)).then(
      (u) => {
        if (stopped) u();
        else unlisten = u;
      },
      () => {},
    );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }
  // Development mode: a long-poll loop over the bridge's event list.
  const ctrl = typeof AbortController !== 'undefined' ? new AbortController() : undefined;
  void (async () => {
    while (!stopped) {
      try {
        const res = await fetch('/engine/events', { signal: ctrl?.signal });
        const list = (await res.json()) as unknown[];
        for (const e of Array.isArray(list) ? list : []) deliver(e);
      } catch {
        if (stopped) return;
        await new Promise((r) => setTimeout(r, 2000));
      }
    }
  })();
  return () => {
    stopped = true;
    ctrl?.abort();
  };
}
