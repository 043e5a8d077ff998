// The parts that show one store page: its head, screenshots, languages, rating, and Apple's
// suggestions around its name and words.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import type { Id } from '../../../frame/types';
import type { Answer, Product, StoreApp } from '../../../frame/answer_schemas';
import { call_engine } from '../../../frame/bridge';
import { engine_key, useEngineQuery } from '../../../frame/query';
import { useCountries } from '../../../frame/context';
import { picture_url } from '../../../frame/pictures';
import { store_url } from '../../../frame/helpers';
import { Icon } from '../../../kit/Icon';
import { IconButton, Button } from '../../../kit/Button';

import { Popover } from '../../../kit/Popover';
import { EmptyState, Skeleton } from '../../../kit/small';
import { fmt, relative_day } from '../../../kit/fmt';
import { useLayer } from '../../../kit/layers';
import { useOverflows } from '../../../kit/overflow';
import { AppIcon } from '../../../parts/small';
import { AI_SITES, ai_question_for_apps, open_ai_site } from '../../../parts/ai';
import { error_text } from '../../../frame/bridge';
import {
  brand_sentence,
  language_names,
  megabytes_text,
  month_year,
  move_text,
  page_name,
  price_text,
  searches_after,
  short_date,
  suggestion_words,
  type AppInfo,
  type StorePage,
} from './page_rules';
import './store_page.css';

// The store page of one app in one country; the previous answer stays while the next loads only
// when it is of the same app.
export function useStorePage(app: Pick<StoreApp, 'id'> | null | undefined, country: string) {
  return useQuery<StorePage | null, Error>({
    queryKey: engine_key('page', { app: app?.id ?? null, country }),
    queryFn: () => call_engine('page', { app: app!.id, country }),
    enabled: !!app,
    placeholderData: (prev, prevQuery) => {
      const before = (prevQuery?.queryKey?.[1] as { app?: Id } | undefined)?.app;
      return before !== undefined && String(before) === String(app?.id) ? prev : undefined;
    },
  });
}

const dash = (v: ReactNode | null | undefined) => (v === null || v === undefined || v === '' ? '–' : v);

export function SummarizeButtons({ app, country, long }: { app: Pick<StoreApp, 'name' | 'store' | 'key'>; country: string; long?: boolean }) {
  const question = () => ai_question_for_apps([app.name], [store_url(app, country)], true);
  return (
    <span className="sp-summarize">
      <span className="a-muted">{long ? 'Summarize with' : 'Summarize'}</span>
      {AI_SITES.map((site) => (
        <IconButton key={site.name} size="sm" label={`Summarize with ${site.name}`} title={`Ask ${site.name} in your browser`} brand={site.brand} onClick={() => void open_ai_site(site, question())} />
      ))}
    </span>
  );
}

export function LanguageList({ codes }: { codes: string[] | null | undefined }) {
  const names = language_names(codes);
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  if (names.length === 0) return null;
  if (names.length === 1) return <span>{names[0]}</span>;
  return (
    <>
      <button ref={anchor} type="button" className="a-link sp-link" onClick={() => setOpen((o) => !o)}>
        {names.length}, see all
      </button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={260} label={`${names.length} languages on the App Store`}>
        <div className="sp-languages">
          <h3 className="t-h5">{names.length} languages on the App Store</h3>
          <p>{names.join(', ')}</p>
        </div>
      </Popover>
    </>
  );
}

export function RatingBlock({ info }: { info: Pick<AppInfo, 'rating' | 'ratings'> | null | undefined }) {
  const avg = typeof info?.rating === 'number' && info.ratings ? info.rating.toFixed(2) : null;
  return (
    <div className="sp-rating">
      <span className="sp-rating__avg">
        <Icon name="star-fill" size={16} /> {avg ?? '–'}
      </span>
      <span className="a-muted">{info?.ratings ? `${fmt.n(info.ratings)} ratings` : 'No ratings yet'}</span>
    </div>
  );
}

// The width of a phone's upright screenshot for its height: the room a screenshot takes while it
// loads, and the size of the placeholder of one that could not be loaded.
const SHOT_RATIO = 9 / 19.5;

// `none` says that there are none; by default for the app's store (`store`).
export function ScreenshotStrip({ shots, height = 240, max = 10, store = 'ios', none = store === 'play' ? 'No screenshots in this country.' : 'No iPhone screenshots in this country.' }: { shots: string[] | null | undefined; height?: number; max?: number; store?: string; none?: string }) {
  const [at, setAt] = useState<number | null>(null);
  const [missing, setMissing] = useState<ReadonlySet<string>>(new Set());
  const list = (shots ?? []).slice(0, max);
  // Whether the strip is wider than the page (its shots that could not be loaded take no focus).
  const strip = useRef<HTMLDivElement>(null);
  const scrolls = useOverflows(strip, `${list.join(' ')} ${[...missing].join(' ')}`);
  if (list.length === 0) return <p className="a-muted sp-none">{none}</p>;
  const width = Math.round(height * SHOT_RATIO);
  return (
    <>
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex -- wider than the page, it takes the focus, so that the keys scroll it too */}
      <div ref={strip} className="sp-strip" role="group" aria-label="Screenshots" tabIndex={scrolls ? 0 : undefined} style={{ height }}>
        {list.map((url, i) =>
          missing.has(url) ? (
            <span key={url + i} className="sp-strip__shot sp-strip__shot--missing" role="img" aria-label={`Screenshot ${i + 1} could not be loaded`} title="This screenshot could not be loaded" style={{ width, height }}>
              <Icon name="image" size={Math.min(24, Math.round(height / 3))} />
            </span>
          ) : (
            <button key={url + i} type="button" className="sp-strip__shot" aria-label={`Screenshot ${i + 1}, larger`} onClick={() => setAt(i)} style={{ minWidth: width }}>
              <img src={picture_url(url, 200)} alt="" loading="lazy" decoding="async" style={{ height }} onError={() => setMissing((m) => new Set(m).add(url))} />
            </button>
          ),
        )}
      </div>
      {at !== null ? <ScreenshotViewer shots={shots ?? []} start={at} onClose={() => setAt(null)} /> : null}
    </>
  );
}

export function ScreenshotViewer({ shots, start, onClose }: { shots: string[]; start: number; onClose: () => void }) {
  const [at, setAt] = useState(start);
  const box = useRef<HTMLDivElement>(null);
  const row = useRef<HTMLDivElement>(null);
  const close = useRef<HTMLButtonElement>(null);
  const first = useRef(true);
  const settle = useRef<ReturnType<typeof setTimeout> | null>(null);
  const scrolling = useRef(false);
  useLayer(true, box, onClose, { closeOnOutside: false, closeOnEscape: true });
  useEffect(() => close.current?.focus(), []);
  useEffect(() => {
    const el = row.current?.children[at] as HTMLElement | undefined;
    if (!el || scrolling.current) return;
    el.scrollIntoView?.({ behavior: first.current ? 'instant' : 'smooth', inline: 'center', block: 'nearest' });
    first.current = false;
  }, [at]);
  const onScroll = () => {
    if (settle.current) clearTimeout(settle.current);
    settle.current = setTimeout(() => {
      const r = row.current;
      if (!r) return;
      const middle = r.scrollLeft + r.clientWidth / 2;
      let best = 0;
      let gap = Infinity;
      [...r.children].forEach((c, i) => {
        const e = c as HTMLElement;
        const d = Math.abs(e.offsetLeft + e.offsetWidth / 2 - middle);
        if (d < gap) {
          gap = d;
          best = i;
        }
      });
      scrolling.current = true;
      setAt(best);
      setTimeout(() => (scrolling.current = false), 0);
    }, 140);
  };
  useEffect(() => () => (settle.current ? clearTimeout(settle.current) : undefined), []);
  const step = (d: number) => setAt((i) => Math.max(0, Math.min(shots.length - 1, i + d)));
  return createPortal(
    // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions -- the viewer takes its keys (the arrows, Escape) and closes on a click beside the picture
    <div
      className="sp-viewer"
      role="dialog"
      aria-modal="true"
      aria-label="Screenshots"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
      onKeyDown={(e) => {
        if (e.key === 'ArrowLeft') {
          e.preventDefault();
          step(-1);
        } else if (e.key === 'ArrowRight') {
          e.preventDefault();
          step(1);
        }
      }}
    >
      <div ref={box} className="sp-viewer__box">
        <IconButton ref={close} className="sp-viewer__close" label="Close" icon="x" onClick={onClose} />
        <div ref={row} className="sp-viewer__row" onScroll={onScroll}>
          {shots.map((url, i) => (
            <img key={url + i} src={picture_url(url, 900)} alt={`Screenshot ${i + 1}`} className={i === at ? 'sp-viewer__on' : ''} aria-current={i === at ? 'true' : undefined} />
          ))}
        </div>
        <div className="sp-viewer__steps">
          <Button icon="caret-left" disabled={at === 0} onClick={() => step(-1)}>
            Previous
          </Button>
          <span aria-live="polite">
            {at + 1} of {shots.length}
          </span>
          <Button iconRight="caret-right" disabled={at >= shots.length - 1} onClick={() => step(1)}>
            Next
          </Button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

function Facts({ rows }: { rows: [string, ReactNode][] }) {
  return (
    <dl className="sp-facts">
      {rows.map(([k, v]) => (
        <div key={k}>
          <dt>{k}</dt>
          <dd>{dash(v)}</dd>
        </div>
      ))}
    </dl>
  );
}

export function store_facts(info: Pick<AppInfo, 'updated' | 'categories' | 'age' | 'version' | 'released' | 'sizeBytes'> | null | undefined, store: string, key: string, languages: ReactNode): [string, ReactNode][] {
  if (store === 'play')
    return [
      ['Updated', short_date(info?.updated)],
      ['Category', info?.categories?.[0]?.name],
      ['Made for', info?.age],
      ['Package', key],
    ];
  const version = info?.version ? info.version + (info.updated ? `, ${relative_day(info.updated)}` : '') : null;
  return [
    ['Version', version],
    ['On the store since', month_year(info?.released)],
    ['Languages', languages],
    ['Size', megabytes_text(info?.sizeBytes)],
  ];
}

// The store head of one app in one country; `right` draws the right-hand side from the page.
export function StoreHead({ app, country, right }: { app: StoreApp; country: string; right?: (info: AppInfo | null) => ReactNode }) {
  const q = useStorePage(app, country);
  const info = q.data?.info ?? null;
  const category = info?.categories?.[0]?.name;
  const langs = info?.languages?.length ? <LanguageList codes={info.languages} /> : null;
  return (
    <section className="sp-head" aria-label={`Store page of ${page_name(info, app)}`}>
      <div className="sp-head__top">
        <div className="sp-head__app">
          <AppIcon app={{ icon: info?.icon ?? app.icon, name: app.name }} size={84} />
          <div className="sp-head__titles">
            <h2 className="t-h4">{page_name(info, app)}</h2>
            <div className="a-muted">{info?.developer || app.developer}</div>
            <div className="a-muted">
              {price_text(info?.price)}
              {category ? `, ${category}` : ''}
            </div>
            <SummarizeButtons app={app} country={country} long />
          </div>
        </div>
        <Facts rows={store_facts(info, app.store, app.key, langs)} />
        {right ? <div className="sp-head__right">{right(info)}</div> : null}
      </div>
      {q.isPending && !q.data ? (
        <div className="sp-strip" aria-label="Loading the screenshots" role="status">
          {Array.from({ length: 6 }, (_, i) => (
            <Skeleton key={i} width={111} height={240} radius={12} />
          ))}
        </div>
      ) : q.isError ? (
        <p className="a-muted sp-none">{error_text(q.error)}</p>
      ) : !q.data ? (
        <p className="a-muted sp-none">This app is not in this country’s store.</p>
      ) : (
        <ScreenshotStrip shots={info?.screenshots} height={240} store={app.store} />
      )}
    </section>
  );
}

export function BrandSearches({ product, country, rival }: { product: Pick<Product, 'id'>; country: string; rival?: Id }) {
  const q = useEngineQuery('suggest.brands', { product: product.id, country });
  const list = q.data ?? [];
  const entry = rival !== undefined ? list.find((e) => e.rivalId !== null && String(e.rivalId) === String(rival)) : list.find((e) => e.own);
  if (!entry) return null;
  return (
    <section className="sp-brand">
      <h3 className="t-h5">Searches with {rival !== undefined ? 'its' : 'your'} name</h3>
      <p>{brand_sentence(entry)}</p>
      {entry.at !== null && entry.after.length ? (
        <ol className="sp-brand__list">
          {entry.after.map((t) => (
            <li key={t}>{t}</li>
          ))}
        </ol>
      ) : null}
    </section>
  );
}

const MOVE_ICONS = { entered: 'plus', up: 'arrow-up', down: 'arrow-down', left: 'x' } as const;

export function SuggestionTrends({ product, country, max = 12 }: { product: Pick<Product, 'id'>; country: string; max?: number }) {
  const countries = useCountries();
  const q = useEngineQuery('suggest.trends', { product: product.id, country });
  if (!q.data) return null;
  const { moves, yearAgo, seasonFrom } = q.data;
  return (
    <section className="sp-trends">
      {moves.length === 0 ? (
        <EmptyState icon="sparkle" title="No change in Apple's suggestions this week" text={`Velmora compares what Apple suggests after your keywords and names in ${countries.name(country)} from day to day.`} />
      ) : (
        <ul className="sp-list">
          {moves.slice(0, max).map((m, i) => (
            <li key={i}>
              <Icon name={MOVE_ICONS[m.kind] ?? 'sparkle'} size={14} />
              <b>{m.text}</b>
              <span className="a-muted">after “{m.start}”</span>
              <span>{move_text(m)}</span>
            </li>
          ))}
        </ul>
      )}
      {yearAgo.length ? (
        <>
          <h3 className="t-h5">A year ago this week</h3>
          <ul className="sp-list">
            {yearAgo.slice(0, 5).map((y) => {
              const gone = y.list.filter((s) => !y.now.includes(s)).length;
              return (
                <li key={y.start}>
                  <span>
                    “{y.start}”: {y.list.slice(0, 4).join(', ')}
                  </span>
                  <span className="a-muted">{gone ? `${gone} ${gone === 1 ? 'search' : 'searches'} no longer there` : 'The same today'}</span>
                </li>
              );
            })}
          </ul>
        </>
      ) : seasonFrom ? (
        <p className="a-muted">The same week a year ago shows here from {fmt.date(seasonFrom)}, once a year of suggestions is kept.</p>
      ) : null}
    </section>
  );
}

type SuggestionList = Answer<'suggest.lists'>[number];

// Apple's suggestions after the words of a text, asked 800 ms after the text last changed.
export function WordSuggestions({ text, country }: { text: string; country: string }) {
  const [words, setWords] = useState(() => suggestion_words(text));
  useEffect(() => {
    const t = setTimeout(() => setWords(suggestion_words(text)), 800);
    return () => clearTimeout(t);
  }, [text]);
  const q = useQuery<SuggestionList[], Error>({
    queryKey: engine_key('suggest.lists', { starts: words, countries: [country] }),
    queryFn: () => call_engine('suggest.lists', { starts: words, countries: [country] }),
    enabled: words.length > 0,
    placeholderData: keepPreviousData,
    refetchInterval: (query) => ((query.state.data ?? []).some((l) => l.list === null) ? 4000 : false),
  });
  if (words.length === 0) return null;
  return (
    <section className="sp-words">
      <h3 className="t-h5">What Apple suggests after your words</h3>
      <ul className="sp-list">
        {words.map((w) => {
          const entry = q.data?.find((l) => l.start.toLowerCase() === w);
          const list = entry?.list;
          return (
            <li key={w}>
              <b>{w}</b>
              <span className="a-muted">{!entry || list === null || list === undefined ? 'Asking Apple…' : searches_after(w, list).length ? searches_after(w, list).join(' · ') : 'Nothing after it'}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

