// The Discover tab: keywords the product does not track yet in the shown country and device, with
// why each is here, the place of every app, a background look-up of difficulty and a word picker.
import { useEffect, useMemo, useState } from 'react';
import type { Product } from '../../../frame/answer_schemas';
import { useCountries, useProductView } from '../../../frame/context';
import { call_engine } from '../../../frame/bridge';
import { refresh_now, run_action, useEngineQuery } from '../../../frame/query';
import { short_app_label } from '../../../frame/helpers';
import { open_dialog } from '../../../frame/dialog_store';
import { DataTable, type Column } from '../../../kit/DataTable';
import { Button, IconButton } from '../../../kit/Button';
import { Select } from '../../../kit/Select';
import { SearchInput, Segmented } from '../../../kit/forms';
import { EmptyState, Loader, Meter, Skeleton } from '../../../kit/small';
import { plural } from '../../../kit/fmt';
import { ProductPage } from '../../../parts/ProductPage';
import { AppIcon, LoadError, TableSkeleton } from '../../../parts/small';
import { AppHoverCard } from '../../../parts/AppHoverCard';
import { PopularityCell } from '../keywords/KeywordCells';
import { item_state, make_lookup_queue, type LookupItem } from './lookup_queue';
import { REASONS, REASON_LABELS, WHY_TEXT, discover_rows, picked_words, picker_place, reason_counts, sort_discover, type DiscoverRow } from './discover_rules';
import './discover.css';

export const lookups = make_lookup_queue(
  (item) => call_engine('research', { ...item }),
  () => refresh_now(['discover']),
);

function added_text(answer: { tracked?: unknown[] } | undefined): string {
  return `${plural(answer?.tracked?.length ?? 0, 'keyword')} added`;
}

export function add_keywords(product: Product, texts: string[], countries: string[], platform: string, onDone?: () => void) {
  return run_action(
    'keywords.add',
    { product: product.id, text: texts.join(','), countries, platform },
    { refresh: ['discover', 'library', 'keywords'], done: (a) => added_text(a), onDone: () => onDone?.() },
  );
}

export function DiscoverTab({ product }: { product: Product }) {
  const view = useProductView(product);
  const countries = useCountries();
  const args = { product: product.id, country: view.country, platform: view.platform };
  const answer = useEngineQuery('discover', args, { staleTime: 60_000, keepPrevious: true });
  const tracked = useEngineQuery('keywords', { product: product.id });
  const queue = lookups.store();
  const [reason, setReason] = useState('all');
  const [search, setSearch] = useState('');
  const [apps, setApps] = useState<number[]>([]);
  const [sort, setSort] = useState<{ id: string; dir: 'asc' | 'desc' } | undefined>();
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [where, setWhere] = useState('here');
  const data = answer.data;
  const trackedHere = useMemo(() => new Set((tracked.data?.rows ?? []).filter((r) => r.country === view.country).map((r) => r.text.toLowerCase())), [tracked.data, view.country]);
  const rows = useMemo(() => (data ? sort_discover(discover_rows(data, { reason, search, apps }), sort) : []), [data, reason, search, apps, sort]);
  const counts = data ? reason_counts(data, apps) : { all: 0 };
  const itemOf = (text: string): LookupItem => ({ text, country: view.country, platform: view.platform });
  const left = queue.waiting.length + (queue.now ? 1 : 0);
  const own = new Set([product.ios?.id, product.play?.id].filter((x) => x !== null && x !== undefined).map(String));
  const toggleApp = (i: number) => setApps((a) => (a.includes(i) ? a.filter((x) => x !== i) : [...a, i]));
  const pickedRows = rows.filter((r) => picked.has(r.text));

  const columns: Column<DiscoverRow>[] = [
    {
      id: 'text',
      header: 'Keyword',
      width: 'minmax(220px, 2fr)',
      sortable: true,
      cell: (r) => (
        <span className="dv-text" data-keyword-cell="">
          {r.text}
        </span>
      ),
    },
    { id: 'why', header: 'Why it is here', width: 'minmax(180px, 1.4fr)', cell: (r) => <span className="a-muted">{r.why.map((w) => WHY_TEXT[w] ?? w).join(', ')}</span> },
    { id: 'popularity', header: 'Popularity', width: '110px', sortable: true, cell: (r) => <PopularityCell popularity={r.popularity} /> },
    {
      id: 'difficulty',
      header: 'Difficulty',
      width: '120px',
      sortable: true,
      cell: (r) => {
        if (typeof r.difficulty === 'number') return <Meter value={r.difficulty} />;
        const st = item_state(queue, itemOf(r.text));
        if (st === 'now') return <Loader size={14} label="Looking up" />;
        if (st === 'waiting')
          return (
            <span title="Waits for the ones before it">
              <Skeleton width={52} height={6} />
            </span>
          );
        return <small className="a-muted">Not looked up</small>;
      },
    },
    ...(data?.apps ?? []).map(
      (app, i): Column<DiscoverRow> => ({
        id: `app-${i}`,
        header: (
          <AppHoverCard app={app} product={product} leads={false}>
            <button
              type="button"
              className={'dv-app' + (apps.includes(i) ? ' dv-app--on' : '')}
              aria-pressed={apps.includes(i)}
              aria-label={`Only keywords ${app.name} shows up for`}
              title={`Only keywords ${app.name} shows up for`}
              onClick={() => toggleApp(i)}
            >
              <AppIcon app={app} size={22} />
            </button>
          </AppHoverCard>
        ),
        width: '54px',
        align: 'center',
        sortable: true,
        sortLabel: `Sort by the place of ${app.name}`,
        cell: (r) => {
          const p = r.places[i];
          return typeof p === 'number' ? p > 0 ? <b>{p}</b> : '–' : '';
        },
      }),
    ),
    {
      id: 'act',
      header: <span className="a-visually-hidden">Actions</span>,
      width: '130px',
      align: 'end',
      cell: (r) => (
        <span className="dv-actions">
          {typeof r.difficulty === 'number' ? null : (
            <IconButton size="sm" icon="magnifying-glass" label={`Look up ${r.text} now`} loading={item_state(queue, itemOf(r.text)) !== null} onClick={() => lookups.add([itemOf(r.text)])} />
          )}
          <Button size="sm" icon="plus" onClick={() => void add_keywords(product, [r.text], [view.country], view.platform)}>
            Add
          </Button>
        </span>
      ),
    },
  ];

  let body;
  if (answer.isError && !data) body = <LoadError error={answer.error} again={() => void answer.refetch()} />;
  else if (!data) body = <TableSkeleton label="Looking for keywords" />;
  else
    body = (
      <DataTable
        label="Keywords you do not track"
        rows={rows}
        rowKey={(r) => r.text}
        rowHeight={44}
        minWidth={900 + 78 * data.apps.length}
        columns={columns}
        sort={sort}
        onSort={setSort}
        picked={picked}
        onPick={setPicked}
        rowLabel={(r) => r.text}
        empty={
          <EmptyState
            icon="binoculars"
            title={search.trim() || reason !== 'all' ? 'Nothing fits' : 'Nothing new to show yet'}
            text={
              product.rivals.length === 0
                ? 'Competitors bring the most words: where they show up, and what they write.'
                : 'Words come from the searches you already have, your competitors’ texts and the App Store’s own suggestions.'
            }
            actions={
              product.rivals.length === 0 ? (
                <Button icon="plus" onClick={() => open_dialog({ what: 'add-rival', product: product.id })}>
                  Add a competitor
                </Button>
              ) : undefined
            }
          />
        }
      />
    );
  const lookable = pickedRows.filter((r) => typeof r.difficulty !== 'number' && item_state(queue, itemOf(r.text)) === null);
  return (
    <ProductPage product={product} tab="discover">
      <div className="dv-tab">
        <div className="dv-toolbar">
          <Segmented
            label="Why a keyword is here"
            value={reason}
            onChange={setReason}
            items={[{ id: 'all', label: 'All', count: counts.all }, ...REASONS.map((r) => ({ id: r, label: REASON_LABELS[r], count: counts[r] ?? 0 }))]}
          />
          <span className="dv-grow" />
          {left ? (
            <span className="dv-busy" role="status">
              <Loader size={14} label="Looking up" /> Looking up, {left} left
              <Button size="sm" kind="ghost" onClick={() => lookups.stop()}>
                Stop
              </Button>
            </span>
          ) : null}
          {data?.reading ? <span className="a-muted">Suggestions are still coming in</span> : null}
          <SearchInput value={search} onChange={setSearch} placeholder="Filter keywords" />
        </div>
        {data && data.apps.length ? (
          <div className="dv-apps">
            <span className="a-muted">Shows up for</span>
            {data.apps.map((app, i) => {
              const name = short_app_label(app.name);
              return (
                <button key={String(app.id)} type="button" className={'a-tag dv-chip' + (apps.includes(i) ? ' dv-chip--on' : '')} aria-pressed={apps.includes(i)} onClick={() => toggleApp(i)}>
                  <AppIcon app={app} size={16} /> {own.has(String(app.id)) ? `${name} (you)` : name}
                </button>
              );
            })}
            <Button size="sm" kind="ghost" disabled={apps.length === 0} onClick={() => setApps([])}>
              Everyone
            </Button>
            <span className="dv-grow" />
            <span className="a-muted">{apps.length ? `${plural(rows.length, 'keyword')} where all picked apps show up` : 'Pick apps to keep only the keywords they show up for'}</span>
          </div>
        ) : null}
        {picked.size ? (
          <div className="dv-picked" role="toolbar" aria-label="What to do with the picked keywords">
            <span>{plural(picked.size, 'keyword')} picked in</span>
            <Select
              label="Countries"
              value={where}
              onChange={setWhere}
              width={220}
              options={[{ value: 'here', label: countries.name(view.country), flag: view.country }, ...(product.countries.length > 1 ? [{ value: 'all', label: `${product.countries.length} countries` }] : [])]}
            />
            {lookable.length ? (
              <Button
                icon="magnifying-glass"
                onClick={() => {
                  lookups.add(lookable.map((r) => itemOf(r.text)));
                  setPicked(new Set());
                }}
              >
                Look up {plural(lookable.length, 'keyword')}
              </Button>
            ) : null}
            <Button kind="main" icon="plus" onClick={() => void add_keywords(product, [...picked], where === 'all' ? product.countries : [view.country], view.platform, () => setPicked(new Set()))}>
              Add to {product.name}
            </Button>
            <Button kind="ghost" onClick={() => setPicked(new Set())}>
              Choose none
            </Button>
          </div>
        ) : null}
        {body}
        <WordPicker tracked={trackedHere} onAdd={(t) => void add_keywords(product, [t], [view.country], view.platform)} />
      </div>
    </ProductPage>
  );
}

// "Add the selected words": a small box under words selected inside one keyword cell.
function WordPicker({ tracked, onAdd }: { tracked: Set<string>; onAdd: (text: string) => void }) {
  const [shown, setShown] = useState<{ text: string; left: number; top: number } | null>(null);
  useEffect(() => {
    const check = () => {
      const sel = window.getSelection();
      if (!sel || sel.isCollapsed || sel.rangeCount === 0) return setShown(null);
      const cell = (n: Node | null) => (n instanceof Element ? n : n?.parentElement)?.closest('[data-keyword-cell]') ?? null;
      const a = cell(sel.anchorNode);
      if (!a || a !== cell(sel.focusNode)) return setShown(null);
      const text = picked_words(sel.toString());
      if (!text) return setShown(null);
      const rect = sel.getRangeAt(0).getBoundingClientRect();
      setShown({ text, ...picker_place(rect, window.innerWidth) });
    };
    const close = () => setShown(null);
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setShown(null);
    };
    document.addEventListener('selectionchange', check);
    window.addEventListener('scroll', close, true);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('selectionchange', check);
      window.removeEventListener('scroll', close, true);
      document.removeEventListener('keydown', key);
    };
  }, []);
  if (!shown) return null;
  const already = tracked.has(shown.text);
  return (
    // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions -- a press on the picker keeps the selected words selected
    <div className="dv-picker" role="dialog" aria-label="Add the selected words" style={{ left: shown.left, top: shown.top }} onMouseDown={(e) => e.preventDefault()}>
      {already ? (
        <span>“{shown.text}” is tracked already</span>
      ) : (
        <Button
          size="sm"
          kind="main"
          icon="plus"
          onClick={() => {
            onAdd(shown.text);
            window.getSelection()?.removeAllRanges();
            setShown(null);
          }}
        >
          Add “{shown.text}”
        </Button>
      )}
    </div>
  );
}
