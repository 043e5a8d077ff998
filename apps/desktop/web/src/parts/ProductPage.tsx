import type { ReactNode } from 'react';
import type { Product } from '../frame/answer_schemas';
import { useCountries, useNavigate, useProductView } from '../frame/context';
import { run_action } from '../frame/query';
import { open_dialog } from '../frame/dialog_store';
import { Segmented } from '../kit/forms';

import { Button } from '../kit/Button';
import { Page, AppIcon } from './small';
import { CountryPicker } from './CountryPicker';
import { AskAi } from './AskAi';

export const APP_TABS = ['tessary', 'summary', 'charts', 'ratings', 'reviews', 'competitors', 'keywords', 'discover', 'copy'] as const;
export const TAB_LABELS: Record<string, string> = {
  tessary: 'Tessary',
  summary: 'Summary',
  charts: 'Charts',
  ratings: 'Ratings',
  reviews: 'Reviews',
  competitors: 'Competitors',
  keywords: 'Keywords',
  discover: 'Discover',
  copy: 'VEV ivar',
};

export function shown_tabs(p: Pick<Product, 'ios' | 'play'>, stores: ('ios' | 'play')[], current: string): string[] {
  const released = !!(p.ios ?? p.play);
  const onlyPlay = stores.length === 1 && stores[0] === 'play';
  return APP_TABS.filter((t) => {
    if (t === current) return true;
    if (!released && (t === 'charts' || t === 'ratings' || t === 'reviews')) return false;
    if (onlyPlay && (t === 'charts' || t === 'discover')) return false;
    return true;
  });
}

// Adding or removing a shown store; the last one always stays, the App Store goes first.
export function toggle_store(value: ('ios' | 'play')[], store: 'ios' | 'play'): ('ios' | 'play')[] {
  if (value.includes(store)) return value.length === 1 ? value : value.filter((s) => s !== store);
  return store === 'ios' ? ['ios', ...value] : [...value, 'play'];
}

export function StoreToggle({
  value,
  onChange,
  has,
  onLink,
  name,
}: {
  value: ('ios' | 'play')[];
  onChange: (v: ('ios' | 'play')[]) => void;
  has: { ios: boolean; play: boolean };
  onLink: (store: 'ios' | 'play') => void;
  name: string;
}) {
  const button = (store: 'ios' | 'play', label: string, brand: 'app-store' | 'google-play') => {
    const linked = has[store];
    const on = linked && value.includes(store);
    const last = on && value.length === 1;
    return (
      <Button
        size="sm"
        brand={brand}
        pressed={on}
        className="d-store-toggle__button"
        title={!linked ? `Link the ${label} page of ${name}` : last ? 'One store always stays on' : label}
        onClick={() => (linked ? onChange(toggle_store(value, store)) : onLink(store))}
      >
        <span className="d-store-toggle__text">{label}</span>
      </Button>
    );
  };
  return (
    <div className="d-store-toggle" role="group" aria-label="Stores">
      {button('ios', 'App Store', 'app-store')}
      {button('play', 'Google Play', 'google-play')}
    </div>
  );
}

export function ProductPage({
  product,
  tab,
  right,
  children,
  aside,
  asideLabel,
  noCountry,
}: {
  product: Product;
  tab: string;
  right?: ReactNode;
  children?: ReactNode;
  aside?: ReactNode;
  asideLabel?: string;
  noCountry?: boolean;
}) {
  const view = useProductView(product);
  const navigate = useNavigate();
  const countries = useCountries();
  const app = product.ios ?? product.play;
  const tabs = shown_tabs(product, view.stores, tab);
  const addCountry = (code: string) =>
    void run_action('product.countries', { id: product.id, add: [code] }, {
      refresh: ['library', 'keywords'],
      done: 'The country will be checked from now on',
      onDone: () => view.setCountry(code),
    });
  return (
    <Page
      title={product.name}
      sub={product.tagline || app?.developer || 'Not released yet'}
      icon={app ? <AppIcon app={app} size={40} /> : <AppIcon app={{ name: product.name, icon: null }} size={40} />}
      copy={app ? { title: app.name } : undefined}
      left={
        app ? (
          <StoreToggle
            value={view.stores}
            onChange={view.setStores}
            has={{ ios: !!product.ios, play: !!product.play }}
            name={product.name}
            onLink={(store) => open_dialog({ what: 'link-app', product: product.id, store })}
          />
        ) : null
      }
      right={
        <>
          <AskAi product={product} page={tab} />
          {noCountry ? null : (
            <CountryPicker
              value={view.country}
              onChange={view.setCountry}
              tracked={product.countries}
              onAdd={addCountry}
              footer={(close) => (
                <div className="d-picker-foot">
                  <Button
                    kind="ghost"
                    size="sm"
                    icon="stack"
                    onClick={() => {
                      close();
                      navigate('/research?tab=compare');
                    }}
                  >
                    Compare countries
                  </Button>
                  {product.countries.length > 1 && product.countries.includes(view.country) ? (
                    <Button
                      kind="ghost"
                      size="sm"
                      icon="eye-slash"
                      onClick={() => {
                        const name = countries.name(view.country);
                        const gone = view.country;
                        close();
                        view.setCountry(product.countries.find((c) => c !== gone)!);
                        void run_action('product.removeCountry', { id: product.id, country: gone }, { refresh: ['library', 'keywords'], done: `${name} is no longer checked` });
                      }}
                    >
                      Stop checking {countries.name(view.country)}
                    </Button>
                  ) : null}
                </div>
              )}
            />
          )}
          {right}
        </>
      }
      tabs={
        <Segmented
          label="Parts of the app"
          value={tab}
          onChange={(t) => navigate(`/app/${product.id}/${t}`)}
          items={tabs.map((t) => ({ id: t, label: TAB_LABELS[t] }))}
        />
      }
      aside={aside}
      asideLabel={asideLabel}
    >
      {children}
    </Page>
  );
}

