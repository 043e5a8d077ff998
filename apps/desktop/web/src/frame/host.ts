// The page-side bridge of the desktop shell. The shell's document-start script puts two functions on
// the window: `invoke(cmd, args)` runs a shell command and resolves with its JSON answer (rejecting
// with the error value), and `listen(name, handler)` subscribes to an app event and gives back a
// function that unsubscribes (or a promise of one). A host may instead hand them over as
// `window.__velmora` with a few options (the browser test harness does). Without either the page
// runs outside the app, in development mode.
export type Unlisten = () => void;

export type VelmoraHost = {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, handler: (payload: unknown) => void) => Unlisten | Promise<Unlisten>;
  // Where picture URLs point; the shell's own scheme unless the host says otherwise.
  pictureBase?: string;
  // "macos", "linux" or "windows"; the desktop shell is Linux.
  platform?: string;
};

declare global {
  interface Window {
    __velmora?: VelmoraHost;
    invoke?: VelmoraHost['invoke'];
    listen?: VelmoraHost['listen'];
  }
}

export function host(): VelmoraHost | undefined {
  if (typeof window === 'undefined') return undefined;
  if (window.__velmora) return window.__velmora;
  const { invoke, listen } = window;
  if (typeof invoke === 'function' && typeof listen === 'function') return { invoke, listen };
  return undefined;
}

export function in_app(): boolean {
  return host() !== undefined;
}

export function is_mac(): boolean {
  const p = host()?.platform;
  if (p) return p === 'macos';
  return typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);
}
