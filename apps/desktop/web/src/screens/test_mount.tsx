// Test helper: shows one screen inside a memory router, with a boot answer and a fake host.
import { render } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { BootContext } from '../frame/context';
import { query_client } from '../frame/query';
import type { BootAnswer, Product } from '../frame/answer_schemas';
import { recorded } from '../test/recorded';

export type Call = { method: string; args: Record<string, unknown> };

export { product } from '../test/products';

export function boot_answer(products: Product[], more: Partial<BootAnswer> = {}): BootAnswer {
  return {
    version: '1.0.0',
    os: 'Debian 12',
    settings: { ...recorded('boot').settings, onboarded: true },
    library: { products, folders: [] },
    status: recorded('status'),
    countries: [{ code: 'us', name: 'United States' }, { code: 'de', name: 'Germany' }],
    config: null,
    dataPath: '/home/ann/.local/share/app.velmora.app',
    startNotice: null,
    ...more,
  };
}

// `answer` gets each engine call (method and arguments); shell commands other than "call" get `shell`.
export function mount_screen(
  screen: () => ReactNode,
  { boot, answer, shell, path = '/', route = '$' }: { boot: BootAnswer; answer: (method: string, args: Record<string, unknown>) => unknown; shell?: (cmd: string, args: Record<string, unknown>) => unknown; path?: string; route?: string },
) {
  // jsdom has no scrolling; the router scrolls to the top on each navigation.
  window.scrollTo = () => {};
  // The app's one query client, so the refreshes after a change reach the screen; emptied for each test.
  query_client.clear();
  const calls: Call[] = [];
  const shells: Call[] = [];
  window.__velmora = {
    invoke: async (cmd, args = {}) => {
      if (cmd === 'call') {
        const method = String(args.method);
        const a = (args.args ?? {}) as Record<string, unknown>;
        calls.push({ method, args: a });
        if (method === 'library') return boot.library;
        return answer(method, a);
      }
      shells.push({ method: cmd, args });
      return shell ? shell(cmd, args) : null;
    },
    listen: () => () => {},
  };
  const root = createRootRoute({ component: () => <Outlet />, notFoundComponent: () => <p>elsewhere</p> });
  const page = createRoute({ getParentRoute: () => root, path: route, component: screen });
  const index = createRoute({ getParentRoute: () => root, path: '/', component: screen });
  const router = createRouter({ routeTree: root.addChildren([index, page]), history: createMemoryHistory({ initialEntries: [path] }) });
  const view = render(
    <QueryClientProvider client={query_client}>
      <BootContext.Provider value={boot}>
        <RouterProvider router={router} />
      </BootContext.Provider>
    </QueryClientProvider>,
  );
  return { calls, shells, router, view };
}
