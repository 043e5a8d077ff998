import { useCallback } from 'react';
import { useParams, useRouter } from '@tanstack/react-router';
import type { Product } from './answer_schemas';
import { useLibrary } from './boot_context';
import { ui_store } from './ui_store';

export { BootContext, country_name, useBoot, useCountries, useLibrary, useSettings } from './boot_context';

export function useNavigate() {
  const router = useRouter();
  return useCallback(
    (to: string, replace = false) => {
      void router.navigate({ href: to, replace });
    },
    [router],
  );
}

function prefers_reduced_motion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

// The same as useNavigate, inside a view transition where the web view has them.
export function useHistoryNavigate() {
  const navigate = useNavigate();
  return useCallback(
    (to: string, replace = false) => {
      const doc = document as Document & { startViewTransition?: (cb: () => Promise<void>) => unknown };
      if (!doc.startViewTransition || prefers_reduced_motion()) return navigate(to, replace);
      doc.startViewTransition(async () => {
        navigate(to, replace);
        for (let waited = 0; waited < 300 && !document.querySelector('.d-keyword-history'); waited += 10) await new Promise((r) => setTimeout(r, 10));
      });
    },
    [navigate],
  );
}

export function useRouteProductId(): string | undefined {
  const params: { id?: string } = useParams({ strict: false });
  return params.id;
}

export function useCurrentProduct(): Product | undefined {
  const id = useRouteProductId();
  const lib = useLibrary();
  return id === undefined ? undefined : lib.products.find((p) => String(p.id) === id);
}

export function product_view_of(p: Product, stored: { country?: string; stores?: ('ios' | 'play')[] }) {
  const country = stored.country && p.countries.includes(stored.country) ? stored.country : p.countries[0] ?? 'us';
  const has: ('ios' | 'play')[] = [...(p.ios ? (['ios'] as const) : []), ...(p.play ? (['play'] as const) : [])];
  let stores = (stored.stores ?? []).filter((s) => has.includes(s));
  if (stores.length === 0) stores = has.length ? [has[0]] : ['ios'];
  return { country, stores, both: has.length === 2 };
}

export function useProductView(p: Product) {
  const country = ui_store((s) => s.country[String(p.id)]);
  const stores = ui_store((s) => s.stores[String(p.id)]);
  const platform = ui_store((s) => s.platform);
  const view = product_view_of(p, { country, stores });
  return {
    ...view,
    platform,
    setCountry: (c: string) => ui_store.getState().set({ country: { ...ui_store.getState().country, [String(p.id)]: c } }),
    setStores: (s: ('ios' | 'play')[]) => ui_store.getState().set({ stores: { ...ui_store.getState().stores, [String(p.id)]: s } }),
    setPlatform: (pl: 'iphone' | 'ipad' | 'mac') => ui_store.getState().set({ platform: pl }),
  };
}
