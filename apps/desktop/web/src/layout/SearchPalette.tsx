import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useLibrary, useCountries, useNavigate, useRouteProductId, useProductView } from '../frame/context';
import { close_dialog, open_dialog, useDialog } from '../frame/dialog_store';
import { useEngineQuery, run_action } from '../frame/query';
import { useSettled } from '../frame/settled';
import { recent_pages, remember_page, type RecentPage } from '../frame/local';
import { is_mac } from '../frame/host';
import type { Answer, Product, StoreApp } from '../frame/answer_schemas';
import { command_product, run_command } from './commands';
import { useLayer, useDialogCount } from '../kit/layers';
import { Icon, type IconName } from '../kit/Icon';
import { Avatar, Kbd } from '../kit/small';
import { picture_url } from '../frame/pictures';

export type SearchHit = Answer<'search'>[number];

type Entry = { key: string; group: string; title: string; detail?: string; icon?: IconName; app?: StoreApp | null; right?: string; hint?: string; keepsOpen?: boolean; run: () => void; recent?: RecentPage };

export function hit_target(hit: SearchHit, typed: string): string {
  switch (hit.kind) {
    case 'keyword':
      return `/app/${hit.productId}/keyword/${hit.id}`;
    case 'rival':
      return `/app/${hit.productId}/rival/${hit.id}`;
    case 'idea':
      return `/ideas/${hit.productId}`;
    case 'note':
      return `/app/${hit.productId}/summary`;
    case 'review':
      return `/app/${hit.productId}/reviews?q=${encodeURIComponent(typed)}`;
    default:
      return `/app/${hit.productId}/keywords`;
  }
}

function BothStores({ product, onRun }: { product: Product; onRun: (f: () => void) => void }) {
  const view = useProductView(product);
  const navigate = useNavigate();
  // Each drawing hands over what the entry does with this drawing's view.
  useEffect(() => {
    onRun(() => {
      view.setStores(['ios', 'play']);
      navigate(`/app/${product.id}/keywords`);
    });
  });
  return null;
}

function Palette() {
  const lib = useLibrary();
  const countries = useCountries();
  const navigate = useNavigate();
  const routeId = useRouteProductId();
  const product = command_product(lib, routeId);
  const [text, setText] = useState('');
  const typed = text.trim();
  const debounced = useSettled(typed, 90);
  const search = useEngineQuery('search', { text: debounced, limit: 6 }, { enabled: debounced !== '', staleTime: 0, keepPrevious: true });
  const [active, setActive] = useState(0);
  const ref = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const both = useRef<(() => void) | null>(null);
  useLayer(true, ref, close_dialog);
  useDialogCount(true);
  const ctx = { library: lib, routeId, onAppPage: false, navigate, openCountries: () => {} };
  const go = (to: string, recent?: RecentPage) => {
    close_dialog();
    if (recent) remember_page(recent);
    navigate(to);
  };
  // A few dozen entries at most, made anew with each drawing.
  const entries: Entry[] = (() => {
    const out: Entry[] = [];
    if (typed) {
      const hits = debounced ? search.data ?? [] : [];
      const add = (group: string, kinds: SearchHit['kind'][]) => {
        for (const h of hits.filter((x) => kinds.includes(x.kind))) {
          const to = hit_target(h, typed);
          const detail = h.kind === 'keyword' ? `${h.detail ?? ''}, ${countries.name(h.country ?? 'us')}` : h.detail;
          const icon: IconName = h.kind === 'keyword' ? 'hash' : h.kind === 'review' ? 'chat-circle-text' : h.kind === 'note' ? 'note-pencil' : h.kind === 'idea' ? 'lightbulb' : 'device-mobile';
          const recent = { to, title: h.title, detail, icon };
          out.push({ key: `${h.kind}-${h.id}`, group, title: h.title, detail, icon, app: h.app, right: h.rank?.state === 'ranked' ? `#${h.rank.rank}` : undefined, run: () => go(to, recent) });
        }
      };
      add('Keywords', ['keyword']);
      add('Apps', ['app', 'rival', 'idea']);
      add('Reviews and notes', ['review', 'note']);
      out.push({ key: 'lookup', group: 'Not in your lists', title: `Look up “${typed}”`, detail: 'Popularity, difficulty and the top apps', icon: 'magnifying-glass', run: () => go(`/research?q=${encodeURIComponent(typed)}`) });
      out.push({ key: 'find', group: 'Not in your lists', title: `Find apps called “${typed}”`, detail: 'In the App Store', icon: 'storefront', keepsOpen: true, run: () => open_dialog({ what: 'add-app', text: typed }) });
      out.push({
        key: 'idea',
        group: 'Not in your lists',
        title: `Start an idea called “${typed}”`,
        icon: 'lightbulb',
        run: () => {
          close_dialog();
          // Without countries the engine gives the idea the country of the settings.
          void run_action('product.add', { kind: 'idea', name: typed }, { refresh: ['library'], done: 'Idea saved', onDone: (p) => navigate(`/ideas/${p.id}`) });
        },
      });
      return out;
    }
    for (const r of recent_pages().slice(0, 4)) out.push({ key: 'recent-' + r.to, group: 'Recent', title: r.title, detail: r.detail, icon: (r.icon as IconName) ?? 'clock', run: () => go(r.to, r) });
    const mac = is_mac();
    const hint = (k: string) => (mac ? `⌘${k}` : `Ctrl ${k}`);
    if (product) out.push({ key: 'add-keywords', group: 'Do something', title: 'Add keywords', detail: `to ${product.name}`, icon: 'plus', hint: hint('N'), keepsOpen: true, run: () => run_command('add-keywords', ctx) });
    out.push({ key: 'check', group: 'Do something', title: 'Check everything now', icon: 'arrows-clockwise', hint: hint('R'), run: () => run_command('check-all', ctx) });
    out.push({ key: 'add-app', group: 'Do something', title: 'Add an app', icon: 'device-mobile', hint: mac ? '⇧⌘N' : 'Ctrl Shift N', keepsOpen: true, run: () => run_command('add-app', ctx) });
    if (product?.ios && product?.play) out.push({ key: 'both', group: 'Do something', title: 'Compare App Store and Google Play', icon: 'arrows-left-right', run: () => both.current?.() });
    if (product) {
      out.push({ key: 'export', group: 'Do something', title: 'Export this page', icon: 'export', hint: hint('E'), run: () => run_command('export', ctx) });
      out.push({ key: 'import', group: 'Do something', title: 'Import a CSV file', icon: 'file-csv', keepsOpen: true, run: () => run_command('import', ctx) });
    }
    out.push({ key: 'go-overview', group: 'Go to', title: 'Overview', icon: 'house', hint: hint('1'), run: () => go('/overview') });
    out.push({ key: 'go-research', group: 'Go to', title: 'Research', icon: 'magnifying-glass', hint: hint('2'), run: () => go('/research') });
    out.push({ key: 'go-charts', group: 'Go to', title: 'Charts', icon: 'list-numbers', hint: hint('3'), run: () => go('/charts') });
    out.push({ key: 'go-settings', group: 'Go to', title: 'Settings', icon: 'gear-six', hint: hint(','), run: () => go('/settings/general') });
    return out;
  })();
  useEffect(() => setActive(0), [typed, entries.length]);
  useEffect(() => {
    listRef.current?.querySelector(`[data-index="${active}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [active]);
  const runEntry = (e: Entry) => {
    if (!e.keepsOpen) close_dialog();
    e.run();
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setActive((a) => (a + 1) % Math.max(1, entries.length));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setActive((a) => (a - 1 + entries.length) % Math.max(1, entries.length));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const en = entries[active];
      if (en) runEntry(en);
    }
  };
  let lastGroup = '';
  return createPortal(
    <div className="a-overlay d-palette-overlay">
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions -- a dialog takes its keys (Escape, the arrows, Tab kept inside) */}
      <div ref={ref} className="d-palette" role="dialog" aria-modal="true" aria-label="Search" onKeyDown={onKey}>
        {product?.ios && product?.play ? <BothStores product={product} onRun={(f) => (both.current = f)} /> : null}
        <div className="d-palette__input">
          <Icon name="magnifying-glass" size={18} />
          <input
            autoFocus
            role="combobox"
            aria-label="Search"
            aria-expanded="true"
            aria-controls="d-palette-results"
            aria-autocomplete="list"
            aria-activedescendant={entries[active] ? `d-palette-entry-${active}` : undefined}
            placeholder="Search, or type what you want to do"
            maxLength={100}
            value={text}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setText(e.target.value)}
          />
        </div>
        {/* The list scrolls when it is longer than the palette: it takes the focus too (Tab), where the
            same keys move the active entry and Page Up and Page Down scroll it. */}
        <div
          ref={listRef}
          id="d-palette-results"
          className="d-palette__list"
          role="listbox"
          aria-label="Results"
          tabIndex={0}
          aria-activedescendant={entries[active] ? `d-palette-entry-${active}` : undefined}
        >
          {entries.map((en, i) => {
            const head = en.group !== lastGroup ? en.group : null;
            lastGroup = en.group;
            return (
              <div key={en.key}>
                {head ? <div className="d-palette__group">{head}</div> : null}
                {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/interactive-supports-focus -- the focus stays in the search field, whose keys move the active entry */}
                <div role="option" id={`d-palette-entry-${i}`} aria-selected={i === active} data-index={i} className={'d-palette__item' + (i === active ? ' d-palette__item--active' : '')} onPointerMove={() => setActive(i)} onClick={() => runEntry(en)}>
                  {en.app ? <Avatar src={picture_url(en.app.icon, 24)} name={en.app.name} size={24} /> : <Icon name={en.icon ?? 'arrow-right'} size={17} />}
                  <span className="d-palette__title">{en.title}</span>
                  {en.detail ? <span className="d-palette__detail">{en.detail}</span> : null}
                  {en.right ? <span className="d-palette__right">{en.right}</span> : null}
                  {en.hint ? <Kbd>{en.hint}</Kbd> : null}
                </div>
              </div>
            );
          })}
        </div>
        <div className="d-palette__foot">
          Enter opens, Esc closes.{typed ? ' Searching your own lists works without internet.' : ''}
        </div>
      </div>
    </div>,
    document.body,
  );
}

export function SearchPalette() {
  const open = useDialog();
  return open?.what === 'search' ? <Palette /> : null;
}
