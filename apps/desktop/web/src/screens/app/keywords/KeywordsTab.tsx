// The Keywords tab: the tracked keywords of one product in the shown country and device, with the
// filter, the columns, the tags and the actions on picked rows.
import { useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import type { Id } from '../../../frame/types';
import type { Answer, Product, StoreApp, Tag } from '../../../frame/answer_schemas';
import { useCountries, useProductView } from '../../../frame/context';
import { useEngineQuery, run_action, refresh_all } from '../../../frame/query';
import { shell_api } from '../../../frame/bridge';
import { ui_store } from '../../../frame/ui_store';
import { open_dialog } from '../../../frame/dialog_store';
import { PLATFORM_LABELS, rank_value } from '../../../frame/helpers';
import { DataTable, OVERSCAN, useDrawnOnce, type Column } from '../../../kit/DataTable';
import { Button, IconButton } from '../../../kit/Button';
import { useBusy } from '../../../kit/busy';
import { Popover } from '../../../kit/Popover';
import { RangeSlider, Switch, TextInput } from '../../../kit/forms';
import { EmptyState, Meter, Skeleton, TagChip, Badge } from '../../../kit/small';
import { Sparkline } from '../../../kit/charts';
import { Icon } from '../../../kit/Icon';
import { Menu } from '../../../kit/Menu';
import { time_ago } from '../../../kit/fmt';
import { ProductPage } from '../../../parts/ProductPage';
import { AppIcon, LoadError, TableSkeleton } from '../../../parts/small';
import './keywords.css';
import { AppHoverCard } from '../../../parts/AppHoverCard';
import { KeywordPanel } from './KeywordPanel';
import { BothStoresView, PlayTextView } from './PlayViews';
import { PopularityCell, RankCell, SuggestedAtCell } from './KeywordCells';
import { useSearch } from '@tanstack/react-router';
import {
  DROP_ORDER,
  KEYWORD_COLUMN_LABELS,
  KEYWORD_FILTER_DEFAULT,
  ROW_HEIGHTS,
  apply_view,
  brand_of,
  copy_source,
  counts_sentence,
  empty_title,
  filter_count,
  keyword_matches,
  load_views,
  move_column,
  plural,
  save_view,
  spark_drawn,
  spark_values,
  first_rows_order,
  sort_rows,
  table_counts,
  table_look,
  tag_on_all,
  views_key,
  best_of,
  type BrandClassifier,
  type ColumnId,
  type KeywordFilter,
  type KeywordRow,
  type SavedView,
  type TableLook,
} from './keyword_rules';

type KeywordsAnswer = Answer<'keywords'>;

const never_checked = (r: KeywordRow) => !r.checkedAt;
const row_key = (r: KeywordRow) => String(r.id);

// `since` is when the table first showed: its placeholders breathe together from then on.
function columns_for(look: TableLook, tags: Tag[], apps: Record<string, StoreApp>, brand: BrandClassifier, product: Product, open: string | null, since: number): Column<KeywordRow>[] {
  const tag_name = (id: Id) => tags.find((t) => String(t.id) === String(id))?.name;
  const text: Column<KeywordRow> = {
    id: 'text',
    header: 'Keyword',
    width: 'minmax(230px, 2fr)',
    sortable: true,
    cell: (r) => {
      const cls = brand(r);
      const hand = r.tags.some((t) => tag_name(t)?.toLowerCase() === 'brand');
      return (
        <span className="k-text">
          <span>{r.text}</span>
          {r.translation ? <small className="a-muted"> {r.translation}</small> : null}
          {r.note ? <Icon name="note-pencil" size={13} label={r.note} /> : null}
          {!hand && cls === 'rival' ? <Badge>Competitor brand</Badge> : null}
          {!hand && cls === 'mine' ? <Badge tone="brand">Brand</Badge> : null}
          {r.tags.map((t) => (tag_name(t) ? <TagChip key={String(t)} text={tag_name(t)!} /> : null))}
          {r.failure ? <Icon name="warning-circle" size={13} label={`Could not check: ${r.failure}`} /> : null}
        </span>
      );
    },
  };
  const all: Record<ColumnId, Column<KeywordRow>> = {
    popularity: { id: 'popularity', header: 'Popularity', width: 'minmax(112px, 1fr)', sortable: true, cell: (r) => <PopularityCell popularity={r.popularity} /> },
    suggested: { id: 'suggested', header: 'Suggested at', width: 'minmax(164px, 1fr)', sortable: true, cell: (r) => <SuggestedAtCell s={r.suggested} /> },
    difficulty: {
      id: 'difficulty',
      header: 'Difficulty',
      width: 'minmax(112px, 1fr)',
      sortable: true,
      cell: (r) => (r.difficulty ? <Meter value={r.difficulty.value} /> : never_checked(r) ? <Skeleton width={52} since={since} /> : '–'),
    },
    rank: {
      id: 'rank',
      header: 'Rank',
      width: 'minmax(150px, 1fr)',
      sortable: true,
      cell: (r) => (r.checking && never_checked(r) ? <small className="a-muted">Checking</small> : <RankCell rank={r.rank} change={r.change} />),
    },
    total: { id: 'total', header: 'Results', width: '74px', sortable: true, align: 'end', cell: (r) => r.total ?? '' },
    // The line ends with today at its right end: the head stands at that end too, over the days
    // drawn, and apart from the head before it.
    trend: {
      id: 'trend',
      header: <span className="k-trend">30 days</span>,
      width: 'minmax(170px, 1fr)',
      align: 'end',
      cell: (r) => {
        if (spark_drawn(r.trend))
          return (
            <span className="k-trend">
              <Sparkline values={spark_values(r.trend)} width={140} brand={open === String(r.id)} label={`30 days of ${r.text}`} />
            </span>
          );
        if (never_checked(r))
          return (
            <span className="k-trend">
              <Skeleton width={140} since={since} />
            </span>
          );
        return rank_value(r.rank) !== undefined ? <small className="a-muted k-trend">History starts today</small> : null;
      },
    },
    top: {
      id: 'top',
      header: 'Top apps',
      width: '136px',
      cell: (r) =>
        never_checked(r) ? (
          <Skeleton width={120} since={since} />
        ) : (
          <span className="k-top">
            {(r.top ?? []).slice(0, 5).map((id) => {
              const app = apps[String(id)];
              return app ? (
                <AppHoverCard key={String(id)} app={app} product={product}>
                  <AppIcon app={app} size={22} />
                </AppHoverCard>
              ) : null;
            })}
          </span>
        ),
    },
    checked: { id: 'checked', header: 'Last checked', width: '112px', sortable: true, cell: (r) => (r.checkedAt ? time_ago(r.checkedAt * 1000) : 'Not yet') },
    best: { id: 'best', header: 'Best', width: '70px', sortable: true, align: 'end', cell: (r) => best_of(r.trend) ?? '–' },
    note: { id: 'note', header: 'Note', width: 'minmax(120px, 1fr)', cell: (r) => r.note ?? '' },
  };
  return [text, ...look.order.filter((c) => !look.hidden.includes(c)).map((c) => all[c])];
}

function PopButton({ icon, label, badge, width = 300, children }: { icon: Parameters<typeof Icon>[0]['name']; label: string; badge?: number; width?: number; children: (close: () => void) => ReactNode }) {
  const ref = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button ref={ref} kind="ghost" icon={icon} aria-expanded={open} onClick={() => setOpen(!open)}>
        {label}
        {badge ? <Badge tone="brand">{badge}</Badge> : null}
      </Button>
      <Popover anchor={ref} open={open} onClose={() => setOpen(false)} align="end" width={width} label={label}>
        {children(() => setOpen(false))}
      </Popover>
    </>
  );
}

function Chips<T extends string | number>({ items, value, onChange }: { items: { id: T; label: string }[]; value: T[]; onChange: (v: T[]) => void }) {
  return (
    <div className="k-chips">
      {items.map((it) => {
        const on = value.some((v) => String(v) === String(it.id));
        return (
          <Button key={String(it.id)} size="sm" kind={on ? 'main' : 'ghost'} aria-pressed={on} onClick={() => onChange(on ? value.filter((v) => String(v) !== String(it.id)) : [...value, it.id])}>
            {it.label}
          </Button>
        );
      })}
    </div>
  );
}

function KeywordFilterPanel({ product, filter, setFilter, tags, shown, total }: { product: Product; filter: KeywordFilter; setFilter: (f: KeywordFilter) => void; tags: Tag[]; shown: number; total: number }) {
  const [views, setViews] = useState<SavedView[]>(() => load_views(product.id));
  const [naming, setNaming] = useState<string | null>(null);
  const store = (v: SavedView[]) => {
    setViews(v);
    localStorage.setItem(views_key(product.id), JSON.stringify(v));
  };
  const range = (key: 'popularity' | 'difficulty' | 'rank', label: string, min: number, max: number) => (
    <div className="k-range">
      <span>{label}</span> <small>{`${filter[key][0]} to ${filter[key][1]}`}</small>
      <RangeSlider label={label} min={min} max={max} value={filter[key]} onChange={(v) => setFilter({ ...filter, [key]: v })} />
    </div>
  );
  return (
    <div className="k-pop">
      <div className="k-pop__head">
        <h3>Filter</h3>
        <Button size="sm" kind="ghost" onClick={() => setFilter(KEYWORD_FILTER_DEFAULT)}>
          Clear all
        </Button>
      </div>
      {views.length ? (
        <div className="k-chips">
          {views.map((v) => (
            <span key={v.name} className="k-view">
              <Button size="sm" kind="ghost" onClick={() => setFilter(apply_view(v))}>
                {v.name}
              </Button>
              <IconButton size="sm" icon="x" label={`Delete the view ${v.name}`} onClick={() => store(views.filter((x) => x.name !== v.name))} />
            </span>
          ))}
        </div>
      ) : null}
      <TextInput label="Word contains" value={filter.text} onChange={(e) => setFilter({ ...filter, text: e.target.value })} />
      {range('popularity', 'Popularity', 0, 100)}
      {range('difficulty', 'Difficulty', 0, 100)}
      {range('rank', 'Rank', 1, 200)}
      <h4>Change</h4>
      <Chips items={[{ id: 'up', label: 'Up' }, { id: 'down', label: 'Down' }, { id: 'new', label: 'New' }, { id: 'left', label: 'Left' }]} value={filter.change} onChange={(change) => setFilter({ ...filter, change })} />
      <h4>Brand</h4>
      <Chips items={[{ id: 'mine', label: 'Your name' }, { id: 'rival', label: "Competitors' names" }, { id: 'none', label: 'No name' }]} value={filter.brand} onChange={(brand) => setFilter({ ...filter, brand })} />
      <small className="a-muted">A Brand tag marks a word by hand, a Not brand tag takes it away.</small>
      {tags.length ? (
        <>
          <h4>Tags</h4>
          <Chips items={tags.map((t) => ({ id: t.id, label: t.name }))} value={filter.tags} onChange={(t) => setFilter({ ...filter, tags: t })} />
        </>
      ) : null}
      <div className="k-pop__foot">
        <span>{`${shown} of ${plural(total, 'keyword')}`}</span>
        {naming === null ? (
          <Button size="sm" disabled={filter_count(filter) === 0} onClick={() => setNaming('')}>
            Save as a view
          </Button>
        ) : (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              if (!naming.trim()) return;
              store(save_view(views, naming, filter));
              setNaming(null);
            }}
          >
            <TextInput label="Name of the view" value={naming} onChange={(e) => setNaming(e.target.value)} autoFocus />
            <Button size="sm" kind="main" type="submit">
              Save
            </Button>
          </form>
        )}
      </div>
    </div>
  );
}

function ColumnChooser({ look, setLook }: { look: TableLook; setLook: (l: TableLook) => void }) {
  const [drag, setDrag] = useState<ColumnId | null>(null);
  return (
    <div className="k-pop">
      <h3>Columns</h3>
      <ul className="k-columns">
        {look.order.map((c) => (
          <li
            key={c}
            onDragOver={(e) => e.preventDefault()}
            onDrop={() => {
              if (drag) setLook({ ...look, order: move_column(look.order, drag, c) });
              setDrag(null);
            }}
          >
            <button
              type="button"
              className="k-columns__grip"
              draggable
              aria-label={`Move ${KEYWORD_COLUMN_LABELS[c]}, with the arrow keys`}
              onDragStart={() => setDrag(c)}
              onKeyDown={(e) => {
                if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
                e.preventDefault();
                setLook({ ...look, order: move_column(look.order, c, e.key === 'ArrowUp' ? -1 : 1) });
              }}
            >
              <Icon name="dots-six-vertical" size={14} />
            </button>
            <span className="k-columns__name" aria-hidden="true">
              {KEYWORD_COLUMN_LABELS[c]}
            </span>
            <Switch
              label={KEYWORD_COLUMN_LABELS[c]}
              checked={!look.hidden.includes(c)}
              onChange={(on) => setLook({ ...look, hidden: on ? look.hidden.filter((x) => x !== c) : [...look.hidden, c] })}
            />
          </li>
        ))}
      </ul>
      <div className="k-pop__foot">
        <span>Row height</span>
        {(['compact', 'normal', 'roomy'] as const).map((h) => (
          <Button key={h} size="sm" kind={look.height === h ? 'main' : 'ghost'} aria-pressed={look.height === h} onClick={() => setLook({ ...look, height: h })}>
            {h[0].toUpperCase() + h.slice(1)}
          </Button>
        ))}
      </div>
    </div>
  );
}

const TAG_REFRESH = ['tags', 'keywords'];

function TagManager({ product, close }: { product: Product; close: () => void }) {
  const tags = useEngineQuery('tags', { product: product.id });
  const [editing, setEditing] = useState<{ id: Id | null; name: string } | null>(null);
  const save = async () => {
    if (!editing || !editing.name.trim()) return;
    const name = editing.name.trim();
    if (editing.id === null) await run_action('tag.add', { product: product.id, name }, { refresh: TAG_REFRESH, done: 'Tag added' });
    else await run_action('tag.rename', { id: editing.id, name }, { refresh: TAG_REFRESH, done: 'Tag renamed' });
    setEditing(null);
  };
  const form = (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <TextInput label="Tag name" maxLength={40} value={editing?.name ?? ''} onChange={(e) => setEditing({ id: editing?.id ?? null, name: e.target.value })} autoFocus />
      <Button size="sm" kind="ghost" onClick={() => setEditing(null)}>
        Cancel
      </Button>
      <Button size="sm" kind="main" type="submit">
        Save
      </Button>
    </form>
  );
  return (
    <div className="k-pop">
      <div className="k-pop__head">
        <h3>Tags</h3>
        <small>{`${product.name}, all countries`}</small>
        <IconButton size="sm" icon="x" label="Close" onClick={close} />
      </div>
      <ul className="k-tags">
        {(tags.data ?? []).map((t) =>
          editing?.id === t.id ? (
            <li key={String(t.id)}>{form}</li>
          ) : (
            <li key={String(t.id)}>
              <TagChip text={t.name} /> <small>{plural(t.count ?? 0, 'keyword')}</small>
              <IconButton size="sm" icon="pencil-simple" label={`Rename ${t.name}`} onClick={() => setEditing({ id: t.id, name: t.name })} />
              <IconButton size="sm" icon="trash" label={`Delete ${t.name}`} onClick={() => void run_action('tag.delete', { id: t.id }, { refresh: TAG_REFRESH, done: 'Tag deleted' })} />
            </li>
          ),
        )}
      </ul>
      {editing?.id === null ? (
        form
      ) : (
        <Button size="sm" icon="plus" onClick={() => setEditing({ id: null, name: '' })}>
          New tag
        </Button>
      )}
      <small className="a-muted">Deleting a tag keeps its keywords.</small>
    </div>
  );
}

async function export_keywords(product: Product, country: string, platform: string, ids?: Id[]) {
  const answer = await run_action('export.keywords', { product: product.id, country, platform, ...(ids ? { ids } : {}) });
  if (answer) await shell_api.saveText(answer.name, answer.text).catch(() => {});
}

function PickedBar({ product, rows, picked, tags, country, platform, clear }: { product: Product; rows: KeywordRow[]; picked: Set<string>; tags: Tag[]; country: string; platform: string; clear: () => void }) {
  const countries = useCountries();
  const ids = rows.filter((r) => picked.has(String(r.id))).map((r) => r.id);
  const [newTag, setNewTag] = useState('');
  const [to, setTo] = useState<string[]>([]);
  const others = product.countries.filter((c) => c !== country);
  const n = plural(ids.length, 'keyword');
  return (
    <div role="toolbar" aria-label="What to do with the picked keywords" className="k-picked">
      <b>{`${n} picked`}</b>
      <Menu
        trigger={<Button icon="tag">Tag</Button>}
        label="Tag"
        items={tags.map((t) => {
          const all = tag_on_all(rows, picked, t.id);
          return { label: t.name, icon: all ? 'check' : undefined, onSelect: () => void run_action('tag.set', { tag: t.id, ids, on: !all }, { refresh: TAG_REFRESH }) };
        })}
      />
      <form
        onSubmit={(e) => {
          e.preventDefault();
          const name = newTag.trim();
          if (!name) return;
          void (async () => {
            const made = await run_action('tag.add', { product: product.id, name });
            if (!made) return;
            // A failed change answers undefined and leaves the pick as it is.
            const set = await run_action('tag.set', { tag: made.id, ids, on: true });
            if (set !== undefined) {
              refresh_all();
              setNewTag('');
              clear();
            }
          })();
        }}
      >
        <TextInput label="New tag" hideLabel placeholder="New tag" value={newTag} onChange={(e) => setNewTag(e.target.value)} />
        <Button size="sm" type="submit" disabled={!newTag.trim()}>
          Add
        </Button>
      </form>
      {others.length ? (
        <PopButton icon="copy" label="Copy to countries">
          {(close) => (
            <div className="k-pop">
              <Chips items={others.map((c) => ({ id: c, label: countries.name(c) }))} value={to} onChange={setTo} />
              <div className="k-pop__foot">
                <span>{plural(to.length * ids.length, 'search', 'searches')}</span>
                <Button
                  kind="main"
                  size="sm"
                  disabled={to.length === 0}
                  onClick={async () => {
                    const a = await run_action('keywords.copy', { ids, countries: to }, {
                      refresh: ['keywords', 'library'],
                      done: (ans) => (ans.tracked?.length ? `${plural(ans.tracked.length, 'keyword')} added` : 'They are already there'),
                    });
                    if (a) {
                      close();
                      clear();
                    }
                  }}
                >
                  Copy
                </Button>
              </div>
            </div>
          )}
        </PopButton>
      ) : null}
      <Button
        icon="arrows-clockwise"
        onClick={async () => {
          const a = await run_action('check.tracked', { ids }, { refresh: ['keywords', 'status'], done: `${n} will be checked first` });
          if (a !== undefined) clear();
        }}
      >
        Check now
      </Button>
      <Button icon="export" onClick={() => void export_keywords(product, country, platform, ids)}>
        Export
      </Button>
      <Button
        icon="trash"
        kind="danger"
        onClick={async () => {
          const a = await run_action('keywords.delete', { ids }, { refresh: ['keywords', 'library', 'tags'], done: `${n} removed` });
          if (a !== undefined) clear();
        }}
      >
        Remove
      </Button>
      <IconButton icon="x" label="Choose none" onClick={clear} />
    </div>
  );
}

// The height of the window below the top of the placeholder that the table takes the place of,
// else the window's: the table's first frame draws no more rows than fit there. The placeholder
// was laid out for the frame before and nothing has moved since, so its place is read without
// laying the page out again.
function height_below(placeholder: HTMLElement | null | undefined): number {
  const whole = window.innerHeight;
  const top = placeholder?.isConnected ? placeholder.getBoundingClientRect().top : 0;
  return top > 0 && top < whole ? whole - top : whole;
}

export function KeywordTable({
  product,
  answer,
  country,
  platform,
  open,
  setOpen,
  placeholder,
}: {
  product: Product;
  answer: KeywordsAnswer;
  country: string;
  platform: string;
  open: string | null;
  setOpen: (id: string | null) => void;
  // The placeholder the table takes the place of, while it is still shown.
  placeholder?: RefObject<HTMLDivElement | null>;
}) {
  const stored = ui_store((s) => s.table[String(product.id)]);
  const look = useMemo(() => table_look(stored), [stored]);
  const setLook = (l: TableLook) => ui_store.getState().set({ table: { ...ui_store.getState().table, [String(product.id)]: l } });
  const [filter, setFilter] = useState<KeywordFilter>(KEYWORD_FILTER_DEFAULT);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const brand = useMemo(() => brand_of(product, (id) => answer.tags.find((t) => String(t.id) === String(id))?.name), [product, answer.tags]);
  // Without a condition set every row is shown: the filter's test is not run on each. The first
  // frame draws the rows that fill the window below the table's place (and the table's rows kept
  // for scrolling, which follow it), so only those are put in order for it; all are once it is
  // drawn.
  const drawn = useDrawnOnce();
  const [view] = useState(() => height_below(placeholder?.current));
  const height = ROW_HEIGHTS[look.height];
  const shown = useMemo(() => (filter_count(filter) ? answer.rows.filter((r) => keyword_matches(r, filter, brand)) : answer.rows), [answer.rows, filter, brand]);
  const rows = useMemo(
    () => (drawn ? sort_rows(shown, look.sort) : first_rows_order(shown, look.sort, Math.ceil(view / height) + OVERSCAN)),
    [shown, look.sort, drawn, height, view],
  );
  const counts = useMemo(() => table_counts(shown, brand), [shown, brand]);
  const [since] = useState(() => performance.now());
  // The same columns while nothing they show changes, so a refresh draws again only the rows
  // whose values changed.
  const columns = useMemo(() => columns_for(look, answer.tags, answer.apps, brand, product, open, since), [look, answer.tags, answer.apps, brand, product, open, since]);
  const checking = useRef(false);
  const [busy, during] = useBusy();
  const n = filter_count(filter);
  const sentence = counts_sentence(counts, rows.length);
  return (
    <div className="k-tab">
      <div className="k-toolbar">
        <span className="k-sentence">{sentence.map((p, i) => (typeof p === 'number' ? <b key={i}>{p}</b> : <span key={i}>{p}</span>))}</span>
        <Button
          kind="ghost"
          icon="arrows-clockwise"
          title="Check this app now"
          aria-busy={busy}
          onClick={async () => {
            if (checking.current) return;
            checking.current = true;
            await during(() => run_action('check.product', { product: product.id }, { refresh: ['status', 'keywords'], done: 'Checking now' }));
            checking.current = false;
          }}
        >
          {counts.latest ? `Updated ${time_ago(counts.latest * 1000)}` : 'Not checked yet'}
        </Button>
        <PopButton icon="funnel" label="Filter" badge={n}>
          {() => <KeywordFilterPanel product={product} filter={filter} setFilter={setFilter} tags={answer.tags} shown={rows.length} total={answer.rows.length} />}
        </PopButton>
        <PopButton icon="columns" label="Columns">
          {() => <ColumnChooser look={look} setLook={setLook} />}
        </PopButton>
        <PopButton icon="tag" label="Tags" width={380}>
          {(close) => <TagManager product={product} close={close} />}
        </PopButton>
      </div>
      {picked.size ? <PickedBar product={product} rows={answer.rows} picked={picked} tags={answer.tags} country={country} platform={platform} clear={() => setPicked(new Set())} /> : null}
      <DataTable<KeywordRow>
        label={`Keywords of ${product.name}`}
        rows={rows}
        rowKey={row_key}
        rowHeight={height}
        rowLabel={(r) => (rank_value(r.rank) !== undefined ? `${r.text}, rank ${rank_value(r.rank)}` : `${r.text}, not ranked`)}
        sort={{ id: look.sort.key, dir: look.sort.dir }}
        onSort={(s) => setLook({ ...look, sort: { key: s.id as TableLook['sort']['key'], dir: s.dir } })}
        active={open}
        onOpen={(r) => setOpen(String(r.id))}
        picked={picked}
        onPick={setPicked}
        minWidth={940}
        drop={DROP_ORDER}
        columns={columns}
        firstHeight={view}
        empty={
          <EmptyState
            icon="funnel"
            title="No keyword fits the filter"
            text={answer.rows.length === 1 ? '1 keyword is hidden.' : `${plural(answer.rows.length, 'keyword')} are hidden.`}
            actions={<Button onClick={() => setFilter(KEYWORD_FILTER_DEFAULT)}>Clear the filter</Button>}
          />
        }
      />
    </div>
  );
}

function NoKeywords({ product, country, platform }: { product: Product; country: string; platform: string }) {
  const countries = useCountries();
  const all = useEngineQuery('keywords', { product: product.id });
  const starters = useEngineQuery('starters', { product: product.id });
  const source = copy_source(all.data?.rows ?? [], country);
  const name = countries.name(country);
  return (
    <EmptyState
      icon="rows"
      title={empty_title(name, platform, PLATFORM_LABELS[platform] ?? platform)}
      text={`Type your own, or start from what the App Store suggests for ${product.name}.`}
      actions={
        <>
          <Button kind="main" icon="plus" onClick={() => open_dialog({ what: 'add-keywords', product: product.id, countries: [country] })}>
            Add keywords
          </Button>
          {source ? (
            <Button
              onClick={() =>
                void run_action('keywords.copy', { ids: source.ids, countries: [country] }, {
                  refresh: ['keywords', 'library'],
                  done: (a) => `${plural(a.tracked?.length ?? 0, 'keyword')} copied to ${name}`,
                })
              }
            >
              {`Copy from ${countries.name(source.country)}`}
            </Button>
          ) : null}
          {(starters.data ?? []).length ? (
            <div className="k-starters">
              <h4>Suggestions</h4>
              {(starters.data ?? []).slice(0, 10).map((s) => (
                <Button key={s.text} size="sm" kind="ghost" onClick={() => void run_action('keywords.add', { product: product.id, text: s.text, countries: [country], platform }, { refresh: ['keywords', 'library'], done: 'Keyword added' })}>
                  {s.text}
                </Button>
              ))}
            </div>
          ) : null}
        </>
      }
    />
  );
}

// The row the side panel shows: until a row is chosen the route's `q` (a query id) picks it;
// closing the panel clears the choice for good.
export function open_row(rows: KeywordRow[], chosen: string | null | undefined, q: string | undefined): string | null {
  if (chosen !== undefined) return chosen;
  if (q === undefined) return null;
  const hit = rows.find((r) => String(r.queryId) === String(q));
  return hit ? String(hit.id) : null;
}

export function KeywordsTab({ product }: { product: Product }) {
  const view = useProductView(product);
  const { country, platform } = view;
  const args = { product: product.id, country, platform };
  const answer = useEngineQuery('keywords', args, { staleTime: 0 });
  const search: { q?: string | number } = useSearch({ strict: false });
  const [chosen, setChosen] = useState<string | null | undefined>(undefined);
  const placeholder = useRef<HTMLDivElement>(null);
  const rows = answer.data?.rows ?? [];
  const open = open_row(rows, chosen, search.q === undefined ? undefined : String(search.q));
  const both = view.stores.length === 2;
  const only_play = view.stores.length === 1 && view.stores[0] === 'play';
  const panel_row = !both && !only_play && open ? rows.find((r) => String(r.id) === open) : undefined;
  useEffect(() => {
    const on = () => void export_keywords(product, country, platform);
    window.addEventListener('velmora-export', on);
    return () => window.removeEventListener('velmora-export', on);
  }, [product, country, platform]);
  const right = (
    <>
      <Button kind="ghost" icon="export" onClick={() => void export_keywords(product, country, platform)}>
        Export
      </Button>
      <Button kind="main" icon="plus" onClick={() => open_dialog({ what: 'add-keywords', product: product.id, countries: [country] })}>
        Add keywords
      </Button>
    </>
  );
  let body: ReactNode;
  if (answer.error) body = <LoadError error={answer.error} again={() => void answer.refetch()} />;
  else if (!answer.data) body = <TableSkeleton ref={placeholder} label="Loading keywords" />;
  else if (answer.data.rows.length === 0) body = <NoKeywords product={product} country={country} platform={platform} />;
  else if (only_play) body = <PlayTextView product={product} list={answer.data.rows} country={country} />;
  else if (both) body = <BothStoresView product={product} list={answer.data.rows} country={country} apps={answer.data.apps} />;
  else body = <KeywordTable key={`${product.id}-${country}-${platform}`} product={product} answer={answer.data} country={country} platform={platform} open={open} setOpen={setChosen} placeholder={placeholder} />;
  return (
    <ProductPage
      product={product}
      tab="keywords"
      right={right}
      aside={panel_row ? <KeywordPanel product={product} row={panel_row} tags={answer.data?.tags ?? []} onClose={() => setChosen(null)} /> : undefined}
      asideLabel="Keyword"
    >
      {body}
    </ProductPage>
  );
}
