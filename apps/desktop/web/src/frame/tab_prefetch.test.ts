import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory } from '@tanstack/react-router';
import { make_router } from './routes';
import { engine_key, query_client } from './query';
import { UI_START, ui_store } from './ui_store';
import { product } from '../test/products';
import { recorded } from '../test/recorded';

afterEach(() => {
  delete window.__velmora;
  query_client.clear();
  ui_store.setState(UI_START);
});

// The engine's calls as the shell's bridge receives them; `keywords` answers once let go.
function engine() {
  const calls: { method: string; args: Record<string, unknown> }[] = [];
  let answer: () => void = () => {};
  const answered = new Promise<void>((resolve) => (answer = resolve));
  window.__velmora = {
    invoke: async (_cmd: string, a: { method: string; args: Record<string, unknown> }) => {
      calls.push({ method: a.method, args: a.args });
      if (a.method === 'keywords') await answered;
      return a.method === 'keywords' ? recorded('keywords') : null;
    },
    listen: () => () => {},
  } as never;
  return { calls, answer };
}

describe('the answer an app tab shows first', () => {
  it('opening the Keywords tab asks for its table as the route starts, with the tab’s own arguments, once', async () => {
    const { calls, answer } = engine();
    query_client.setQueryData(engine_key('library'), { products: [product(1, 'Sleep'), product(2, 'Nap', { countries: ['us', 'de'] })], folders: [] });
    ui_store.setState({ platform: 'ipad', country: { '2': 'de', '1': 'fr' } });
    const router = make_router(createMemoryHistory({ initialEntries: ['/overview'] }));
    await router.load();
    const args = { product: 2, country: 'de', platform: 'ipad' };
    // Asked by the route alone (nothing is drawn here), and the route does not wait for it.
    await router.navigate({ href: '/app/2/keywords' });
    await vi.waitFor(() => expect(calls.filter((c) => c.method === 'keywords')).toEqual([{ method: 'keywords', args }]));
    answer();
    // The tab finds it under its own query, so it asks no second time.
    await query_client.getQueryCache().find({ queryKey: engine_key('keywords', args) })?.promise;
    expect(query_client.getQueryData(engine_key('keywords', args))).toEqual(recorded('keywords'));
  });

  it('asks as soon as the router starts loading the address, before it works out its routes', async () => {
    const { calls, answer } = engine();
    query_client.setQueryData(engine_key('library'), { products: [product(1, 'Sleep')], folders: [] });
    const router = make_router(createMemoryHistory({ initialEntries: ['/overview'] }));
    await router.load();
    // Told after the table's own listener, before the routes of the address are matched.
    let asked = -1;
    router.subscribe('onBeforeLoad', () => (asked = calls.filter((c) => c.method === 'keywords').length));
    await router.navigate({ href: '/app/1/keywords' });
    expect(asked).toBe(1);
    answer();
    await vi.waitFor(() => expect(query_client.getQueryData(engine_key('keywords', { product: 1, country: 'us', platform: 'iphone' }))).toEqual(recorded('keywords')));
    expect(calls.filter((c) => c.method === 'keywords')).toHaveLength(1);
  });

  it('another tab, or a product the library does not hold, asks for nothing', async () => {
    const { calls } = engine();
    query_client.setQueryData(engine_key('library'), { products: [product(1, 'Sleep')], folders: [] });
    const router = make_router(createMemoryHistory({ initialEntries: ['/overview'] }));
    await router.load();
    await router.navigate({ href: '/app/1/reviews' });
    await router.navigate({ href: '/app/9/keywords' });
    expect(calls.filter((c) => c.method === 'keywords')).toEqual([]);
  });
});
