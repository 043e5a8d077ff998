import type { QueryClient } from '@tanstack/react-query';
import type { AnyRouter } from '@tanstack/react-router';
import type { Library } from './answer_schemas';
import { call_engine } from './bridge';
import { product_view_of } from './context';
import { engine_key, query_client } from './query';
import { ui_store } from './ui_store';

// The engine answer an app page's tab shows first, asked for as soon as its route starts to
// load, so the engine answers while the tab's own code loads and mounts (the tab then takes the
// same request, not a second one): the Keywords tab's table, whose answer is the largest. The
// arguments are the tab's own: the product's shown country and the device of the product view.
export function prefetch_tab_answer(id: string, tab: string, client: QueryClient = query_client): void {
  if (tab !== 'keywords') return;
  const product = client.getQueryData<Library>(engine_key('library'))?.products.find((p) => String(p.id) === id);
  if (!product) return;
  const ui = ui_store.getState();
  const { country } = product_view_of(product, { country: ui.country[String(product.id)], stores: ui.stores[String(product.id)] });
  const args = { product: product.id, country, platform: ui.platform };
  void client.prefetchQuery({ queryKey: engine_key('keywords', args), queryFn: () => call_engine('keywords', args) });
}

// The router tells that it loads an address before it works out the address's routes and runs
// their loaders, which takes several milliseconds the first time an app page opens: an app page's
// tab asks for its answer then already. Its route's loader asks again and takes the same request.
// A change of the search alone (a row chosen) is left to the loader, as before.
const APP_TAB = /^\/app\/([^/]+)\/([^/]+)$/;

export function prefetch_on_load(router: AnyRouter, client: QueryClient = query_client): () => void {
  return router.subscribe('onBeforeLoad', (e) => {
    if (!e.pathChanged) return;
    const m = APP_TAB.exec(e.toLocation.pathname);
    if (m) prefetch_tab_answer(decodeURIComponent(m[1]), decodeURIComponent(m[2]), client);
  });
}
