// The Summary tab: the state of a product in the shown country, in one of four forms: the App
// Store, Google Play, both stores side by side, or a product that is not out yet.
import { useState, type ReactNode } from 'react';
import type { Id } from '../../../frame/types';
import type { Product, StoreApp } from '../../../frame/answer_schemas';
import { useCountries, useNavigate, useProductView } from '../../../frame/context';
import { useEngineQuery } from '../../../frame/query';
import { shell_api } from '../../../frame/bridge';
import { short_app_label, store_url } from '../../../frame/helpers';
import { open_dialog } from '../../../frame/dialog_store';
import { Button } from '../../../kit/Button';
import { Select } from '../../../kit/Select';
import { BarChart } from '../../../kit/charts';
import { Callout, ColumnHeads, Meter, Skeleton, Tip } from '../../../kit/small';
import { Icon, BrandIcon } from '../../../kit/Icon';
import { fmt, relative_day } from '../../../kit/fmt';
import { store_length } from '../../../kit/text_units';
import { ProductPage } from '../../../parts/ProductPage';
import { AppIcon, Metric, Section } from '../../../parts/small';
import { AppHoverCard } from '../../../parts/AppHoverCard';
import { SPAN_RANGES } from '../../overview/time_ranges';
import { BrandSearches, RatingBlock, ScreenshotStrip, StoreHead, useStorePage } from '../store_page/StoreParts';
import { PAGE_LIMITS, name_words, short_date, type AppInfo, type StorePage } from '../store_page/page_rules';
import { LineTotals, PlaceChart } from '../charts/ChartsTab';
import { any_place, average_text, chart_lines, count_text, new_rating_labels, type AppRatings } from '../charts/chart_rules';
import { happening_icon, happenings_heading, keyword_tiles, new_this_week, only_here, ranked_text, version_markers, type Spread } from './summary_rules';
import '../charts/charts.css';
import './summary.css';

export function Happenings({ product, app, days, category }: { product: Product; app: StoreApp; days: number; category?: string | null }) {
  const countries = useCountries();
  const q = useEngineQuery(
    'happenings',
    { product: product.id, app: app.id, countries: product.countries, category: category ?? '', days },
    { keepPrevious: true },
  );
  const list = (q.data ?? []).slice(0, 14);
  return (
    <section className="su-happenings">
      <h2 className="t-h5">{happenings_heading(days)}</h2>
      {q.data && list.length === 0 ? <p className="su-muted">Nothing changed. Releases, chart moves, ratings and keywords show here from the second day on.</p> : null}
      <ul className="su-list">
        {list.map((h, i) => (
          <li key={i}>
            {h.app ? (
              <AppHoverCard app={h.app} product={product}>
                <AppIcon app={h.app} size={22} />
              </AppHoverCard>
            ) : (
              <span className="su-kind">
                <Icon name={happening_icon(h.kind)} size={14} />
              </span>
            )}
            <span className="su-list__text">
              {h.text}
              {h.kind === 'keyword' && h.country ? `, ${countries.name(h.country)}` : ''}
            </span>
            <span className="su-muted">{relative_day(h.day)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function rival_name(product: Product, rivalId: Id | null, app: StoreApp): string {
  return product.rivals.find((r) => String(r.id) === String(rivalId))?.name ?? app.name;
}

export function CompetitorSides({ product }: { product: Product }) {
  const view = useProductView(product);
  const navigate = useNavigate();
  const sides = useEngineQuery('sides', { product: product.id, country: view.country });
  const rows = (sides.data ?? []).filter((s) => s.rivalId !== null && s.rivalId !== undefined);
  if (product.rivals.length === 0)
    return (
      <section className="su-sides">
        <h2 className="t-h5">Competitors</h2>
        <Button icon="plus" onClick={() => open_dialog({ what: 'add-rival', product: product.id })}>
          Add a competitor
        </Button>
      </section>
    );
  return (
    <section className="su-sides">
      <table className="su-table">
        <ColumnHeads columns={['Competitors', 'Average', 'Ratings']} />
        <tbody>
          {rows.map((s) => (
            <tr key={String(s.rivalId)} className="su-click" onClick={() => navigate(`/app/${product.id}/rival/${s.rivalId}`)}>
              <td>
                <button type="button" className="su-link" onClick={(e) => (e.stopPropagation(), navigate(`/app/${product.id}/rival/${s.rivalId}`))}>
                  <AppIcon app={s.app} size={22} />
                  {rival_name(product, s.rivalId, s.app)}
                </button>
              </td>
              <td>{average_text(s.page?.info.rating)}</td>
              <td>{count_text(s.page?.info.ratings)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

export function KeywordTiles({ spread, onOpen }: { spread: Spread; onOpen: () => void }) {
  const tiles = keyword_tiles(spread);
  const body = (
    // Named by what it shows, then where it leads.
    <button type="button" className="su-tiles" onClick={onOpen} aria-label={`${tiles.groups.map((g) => `${g.label} ${fmt.n(g.count)}`).join(', ')}: open the keywords`}>
      {tiles.groups.map((g, gi) => (
        <span key={g.label} className="su-tiles__group">
          <span className="su-tiles__label">{g.label}</span>{' '}
          <span className="su-tiles__squares" data-squares={g.squares}>
            {Array.from({ length: g.squares }, (_, i) => (
              <span key={i} className={`su-tile su-tile--${gi}`} />
            ))}
          </span>
          <b className="su-tiles__count">{fmt.n(g.count)}</b>{' '}
        </span>
      ))}
    </button>
  );
  return tiles.tip ? <Tip text={tiles.tip}>{body}</Tip> : body;
}

function NewRatings({ ratings }: { ratings: AppRatings | undefined }) {
  const week = new_this_week(ratings?.newPerDay);
  if (!ratings || week === null) return null;
  const last = ratings.newPerDay.slice(-14);
  const labels = new_rating_labels(ratings.from, ratings.newPerDay.length).slice(-14);
  return (
    <div className="su-new">
      <span>
        <b>{fmt.n(week)}</b> new this week
      </span>
      <BarChart label="New ratings a day" values={last} labels={labels} height={70} highlight={last.length - 1} format={(v) => fmt.n(v)} />
    </div>
  );
}

// The store head of a one-store form: the rating block, then `more` beside it.
function SummaryHead({ app, country, more }: { app: StoreApp; country: string; more: (info: AppInfo | null) => ReactNode }) {
  return (
    <StoreHead
      app={app}
      country={country}
      right={(info) => (
        <div className="su-head-right">
          <RatingBlock info={info} />
          {more(info)}
        </div>
      )}
    />
  );
}

// A short table of the first seven countries; a click on a row opens the tab it sums up.
function CountryBlock({ caption, head, rows, onOpen }: { caption: string; head: [ReactNode, ReactNode]; rows: [string, ReactNode, ReactNode][]; onOpen: () => void }) {
  const countries = useCountries();
  return (
    <section className="su-block">
      <table className="su-table">
        <caption>{caption}</caption>
        <ColumnHeads columns={['Country', ...head]} />
        <tbody>
          {rows.slice(0, 7).map(([country, a, b]) => (
            <tr key={country} className="su-click" onClick={onOpen}>
              <td>{countries.name(country)}</td>
              <td>{a}</td>
              <td>{b}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

function AppStoreSummary({ product, app, days }: { product: Product; app: StoreApp; days: number }) {
  const view = useProductView(product);
  const countries = useCountries();
  const navigate = useNavigate();
  const charts = useEngineQuery('app.charts', { app: app.id, countries: product.countries, country: view.country, days: Math.max(30, days) }, { keepPrevious: true });
  const ratings = useEngineQuery('app.ratings', { app: app.id, countries: product.countries, days: 30 }, { keepPrevious: true });
  const changes = useEngineQuery('page.changes', { app: app.id, limit: 60 });
  const spread = useEngineQuery('spread', { product: product.id, country: view.country });
  const name = countries.name(view.country);
  const data = charts.data;
  const lines = data ? chart_lines(data) : [];
  const checked = lines.some((l) => l.checked);
  const n = Math.max(0, ...lines.map((l) => l.values.length));
  const markers = data ? version_markers(changes.data ?? [], data.from, n) : [];
  const sp = spread.data?.[0];
  const tab = (t: string) => navigate(`/app/${product.id}/${t}`);
  return (
    <div className="su-tab">
      <SummaryHead app={app} country={view.country} more={() => <NewRatings ratings={ratings.data} />} />
      <Section title="Store charts and releases" right={data ? <LineTotals lines={lines} /> : undefined}>
        {data ? <p className="su-muted su-hint">{`${data.categoryName}, ${name}`}</p> : null}
        {data && any_place(lines) ? (
          <PlaceChart answer={data} lines={lines} height={270} label="Place in the store charts" markers={markers} />
        ) : charts.data !== undefined ? (
          <p className="su-none">{data && checked ? `Not in the top 100 of ${data.categoryName} in ${name}.` : 'The charts are read once a day. The line starts after the first time.'}</p>
        ) : (
          <Skeleton height={270} />
        )}
      </Section>
      <div className="su-blocks">
        <CountryBlock
          caption="Where you chart"
          head={[data?.paidApp ? 'Paid' : 'Free', 'Grossing']}
          rows={(data?.countries ?? []).map((c) => [c.country, (data?.paidApp ? c.paid : c.free) || '–', c.grossing || '–'])}
          onOpen={() => tab('charts')}
        />
        <CountryBlock caption="Ratings by country" head={['Average', 'Ratings']} rows={(ratings.data?.countries ?? []).map((c) => [c.country, average_text(c.average), count_text(c.count)])} onOpen={() => tab('ratings')} />
        <section className="su-block">
          <h3 className="su-caption">Keywords</h3>
          <p className="su-muted">{ranked_text(sp)}</p>
          {sp && sp.keywords > 0 ? <KeywordTiles spread={sp} onOpen={() => tab('keywords')} /> : null}
        </section>
      </div>
    </div>
  );
}

function SideColumn({ product, app, days, category, children }: { product: Product; app: StoreApp; days: number; category?: string | null; children?: ReactNode }) {
  return (
    <div className="su-side">
      <Happenings product={product} app={app} days={days} category={category} />
      {children}
    </div>
  );
}

// The side column of the App Store form; its happenings take the chart's category.
function AppStoreSide({ product, app, days }: { product: Product; app: StoreApp; days: number }) {
  const view = useProductView(product);
  const charts = useEngineQuery('app.charts', { app: app.id, countries: product.countries, country: view.country, days: Math.max(30, days) }, { keepPrevious: true });
  return (
    <SideColumn product={product} app={app} days={days} category={charts.data?.category ?? null}>
      <CompetitorSides product={product} />
      <BrandSearches product={product} country={view.country} />
    </SideColumn>
  );
}

function SameAppTable({ ios, play }: { ios: AppInfo; play: AppInfo }) {
  const cell = (v: ReactNode | null | undefined) => (v === null || v === undefined || v === '' ? '–' : v);
  const rows: [string, ReactNode, ReactNode][] = [
    ['Average', cell(typeof ios.rating === 'number' ? ios.rating.toFixed(2) : null), cell(typeof play.rating === 'number' ? play.rating.toFixed(2) : null)],
    ['Ratings', cell(typeof ios.ratings === 'number' ? fmt.n(ios.ratings) : null), cell(typeof play.ratings === 'number' ? fmt.n(play.ratings) : null)],
    ['Installs', 'Apple does not show it', cell(installs_text(play.installs))],
    ['Text under the name', cell(ios.subtitle), cell(play.subtitle)],
    ['Updated', cell(short_date(ios.updated)), cell(short_date(play.updated))],
  ];
  return (
    <Section title="The same app in both stores">
      <table className="su-table">
        <ColumnHeads columns={[<span className="a-visually-hidden">What</span>, 'App Store', 'Google Play']} />
        <tbody>
          {rows.map(([label, a, b]) => (
            <tr key={label}>
              <th scope="row">{label}</th>
              <td>{a}</td>
              <td>{b}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Section>
  );
}

function installs_text(v: number | string | null | undefined): string | null {
  if (v === null || v === undefined || v === '') return null;
  return typeof v === 'number' ? fmt.n(v) : v;
}

function PlaySummary({ product, app }: { product: Product; app: StoreApp }) {
  const view = useProductView(product);
  const ratings = useEngineQuery('app.ratings', { app: app.id, countries: product.countries, days: 30 }, { keepPrevious: true });
  const iosPage = useStorePage(product.ios, view.country);
  const playPage = useStorePage(app, view.country);
  const perDay = ratings.data?.newPerDay ?? [];
  return (
    <div className="su-tab">
      <SummaryHead
        app={app}
        country={view.country}
        more={(info) => (
          <div className="su-installs">
            <b>{installs_text(info?.installs) ?? '–'}</b>
            <span className="su-muted">installs, as Google shows it</span>
          </div>
        )}
      />
      <Section title="Ratings on Google Play">
        <p className="su-muted su-hint">New ratings each day, last 30 days</p>
        {perDay.some((v) => typeof v === 'number') && ratings.data ? (
          <BarChart label="New ratings a day" values={perDay} labels={new_rating_labels(ratings.data.from, perDay.length)} height={170} highlight={perDay.length - 1} format={(v) => fmt.n(v)} />
        ) : (
          <p className="su-none">Needs two days of checks.</p>
        )}
      </Section>
      {iosPage.data?.info && playPage.data?.info ? <SameAppTable ios={iosPage.data.info} play={playPage.data.info} /> : null}
    </div>
  );
}

function SheetCell({ page, children }: { page: { isPending: boolean; data: StorePage | null | undefined }; children: (info: AppInfo) => ReactNode }) {
  if (page.isPending && !page.data)
    return (
      <td>
        <span className="su-reading" role="status" aria-label="Reading the store page">
          <Skeleton width="70%" />
          <Skeleton width="45%" />
        </span>
      </td>
    );
  if (!page.data?.info) return <td>–</td>;
  return <td>{children(page.data.info)}</td>;
}

export function BothStoresSheet({ product }: { product: Product }) {
  const view = useProductView(product);
  const ios = useStorePage(product.ios, view.country);
  const play = useStorePage(product.play, view.country);
  const iosWords = name_words(ios.data?.info);
  const playWords = name_words(play.data?.info);
  const only = { ios: only_here(iosWords, playWords), play: only_here(playWords, iosWords) };
  const side = (store: 'ios' | 'play') => (store === 'ios' ? ios : play);
  const row = (title: string, note: string | null, draw: (info: AppInfo, store: 'ios' | 'play') => ReactNode) => (
    <tr key={title}>
      <th scope="row">
        <span>{title}</span>
        {note ? <span className="su-muted su-note">{note}</span> : null}
      </th>
      {(['ios', 'play'] as const).map((s) => (
        <SheetCell key={s} page={side(s)}>
          {(info) => draw(info, s)}
        </SheetCell>
      ))}
    </tr>
  );
  const length = (text: string | null | undefined, limit: number) => <span className="su-muted">{`${store_length(text ?? '')} of ${limit}`}</span>;
  const head = (store: 'ios' | 'play', label: string, app: StoreApp | null) => (
    <span className="su-store">
      <BrandIcon name={store === 'ios' ? 'app-store' : 'google-play'} size={16} />
      {label}
      {app ? (
        <Button size="sm" kind="ghost" icon="arrow-square-out" onClick={() => void shell_api.open(store_url(app, view.country))}>
          Open
        </Button>
      ) : null}
    </span>
  );
  return (
    <div className="su-tab">
      <table className="su-sheet">
        <colgroup>
          <col className="su-sheet__titles" />
          <col />
          <col />
        </colgroup>
        <ColumnHeads columns={[<span className="a-visually-hidden">What</span>, head('ios', 'App Store', product.ios), head('play', 'Google Play', product.play)]} />
        <tbody>
          {row('Ratings', null, (info, s) => (
            <span className="su-facts">
              <span>
                <b>{average_text(info.rating)}</b> average
              </span>
              <span>
                <b>{count_text(info.ratings)}</b> ratings
              </span>
              <span className="su-muted">{s === 'ios' ? 'Apple does not show installs' : `${installs_text(info.installs) ?? '–'} installs, as Google shows it`}</span>
            </span>
          ))}
          {row('Screenshots', 'First five', (info, s) => (
            <ScreenshotStrip shots={info.screenshots} height={240} max={5} store={s} />
          ))}
          {row('Name', null, (info, s) => (
            <span className="su-facts">
              <span>{info.name || '–'}</span>
              {length(info.name, PAGE_LIMITS[s].name)}
            </span>
          ))}
          {row('Under the name', 'Subtitle and short description', (info, s) => (
            <span className="su-facts">
              <span>{info.subtitle || '–'}</span>
              {length(info.subtitle, PAGE_LIMITS[s].subtitle)}
            </span>
          ))}
          {row('Words used', 'Dark: only in this store', (info, s) => (
            <span className="su-words">
              {name_words(info).map((w) => (
                <span key={w} className={only[s].has(w) ? 'su-word su-word--only' : 'su-word'}>
                  {w}
                </span>
              ))}
            </span>
          ))}
          {row('Description', 'First lines', (info) => (
            <p className="su-clamp">{info.description || '–'}</p>
          ))}
          {row('Updated', null, (info) => short_date(info.updated) ?? '–')}
        </tbody>
      </table>
    </div>
  );
}

function UnreleasedSummary({ product }: { product: Product }) {
  const view = useProductView(product);
  const navigate = useNavigate();
  const draft = useEngineQuery('draft', { product: product.id, store: 'ios', lang: 'en-US' });
  const idea = useEngineQuery('idea', { id: product.id, country: view.country });
  const sides = useEngineQuery('sides', { product: product.id, country: view.country });
  const fields = draft.data?.draft?.fields ?? {};
  const name = fields.name || product.name;
  const subtitle = fields.subtitle || product.tagline || 'No subtitle yet';
  const rivals = (sides.data ?? []).filter((s) => s.rivalId !== null && s.rivalId !== undefined);
  const rows = idea.data?.rows ?? [];
  const aside = (
    <div className="su-side">
      <h2 className="t-h5">Competitors</h2>
      {product.rivals.length === 0 ? (
        <Button icon="plus" onClick={() => open_dialog({ what: 'add-rival', product: product.id })}>
          Add a competitor
        </Button>
      ) : (
        rivals.map((s) => {
          const info = s.page?.info;
          return (
            <div key={String(s.rivalId)} className="su-rival">
              <button type="button" className="su-link" onClick={() => navigate(`/app/${product.id}/rival/${s.rivalId}`)}>
                <AppIcon app={s.app} size={30} />
                <span className="su-rival__text">
                  <b>{short_app_label(rival_name(product, s.rivalId, s.app))}</b>
                  <span className="su-muted">{`${fmt.n(info?.ratings ?? 0)} ratings, ${average_text(info?.rating)}`}</span>
                </span>
              </button>
              <ScreenshotStrip shots={info?.screenshots} height={60} max={6} none="" />
            </div>
          );
        })
      )}
    </div>
  );
  const right = (
    <Button kind="main" icon="link" onClick={() => open_dialog({ what: 'link-app', product: product.id, store: 'ios' })}>
      It is out, connect it
    </Button>
  );
  return (
    <ProductPage product={product} tab="summary" right={right} aside={aside} asideLabel="Competitors">
      <div className="su-tab">
        <div className="su-draft-head">
          <AppIcon app={{ name, icon: null }} size={84} />
          <div>
            <h2 className="t-h3">{name}</h2>
            <p className="su-muted">{subtitle}</p>
            <button type="button" className="su-link su-link--brand" onClick={() => navigate(`/app/${product.id}/copy`)}>
              From your draft
            </button>
          </div>
        </div>
        <div className="su-metrics">
          <Metric value={`${store_length(fields.name ?? '')} of 30`} label="Name" />
          <Metric value={`${store_length(fields.subtitle ?? '')} of 30`} label="Subtitle" />
          <Metric value={`${store_length(fields.keywords ?? '')} of 100`} label="Keyword field" />
          <Metric value={fmt.n(product.keywords)} label="Keywords chosen" />
          <Metric value={fmt.n(product.rivals.length)} label="Competitors" />
        </div>
        <Section title="Keywords you want">
          {idea.data && rows.length === 0 ? (
            <Button icon="plus" onClick={() => open_dialog({ what: 'add-keywords', product: product.id, countries: [view.country] })}>
              Add keywords
            </Button>
          ) : (
            <table className="su-table">
              <ColumnHeads columns={['Keyword', 'Popularity', 'Difficulty', 'Median ratings', 'Top apps']} />
              <tbody>
                {rows.map((r) => (
                  <tr key={String(r.trackedId)}>
                    <td>{r.text}</td>
                    <td>{r.popularity?.state === 'known' && typeof r.popularity.value === 'number' ? <Meter value={r.popularity.value} /> : '–'}</td>
                    <td>{typeof r.difficulty === 'number' ? <Meter value={r.difficulty} /> : r.checking ? 'Checking' : '–'}</td>
                    <td>{count_text(r.median)}</td>
                    <td>
                      <span className="su-icons">
                        {r.top.slice(0, 5).map((a) => (
                          <AppHoverCard key={String(a.id)} app={a} product={product}>
                            <AppIcon app={a} size={22} />
                          </AppHoverCard>
                        ))}
                      </span>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </Section>
        <Callout icon="info" title="When it is out" text="Connect it once. Keywords, competitors, notes and drafts stay, and ranks, ratings and charts start." />
      </div>
    </ProductPage>
  );
}

export function SummaryTab({ product }: { product: Product }) {
  const view = useProductView(product);
  const [span, setSpan] = useState('7');
  const days = Number(span);
  if (!product.ios && !product.play) return <UnreleasedSummary product={product} />;
  const app = (view.stores.includes('ios') && product.ios ? product.ios : product.play) ?? product.ios!;
  const both = view.stores.length === 2 && !!product.ios && !!product.play;
  const right = both ? undefined : (
    <>
      <Select label="How far back" value={span} options={SPAN_RANGES.map((r) => ({ value: r.value, label: r.label }))} onChange={setSpan} width={200} />
      {view.stores.includes('ios') && product.ios ? (
        <Button brand="app-store" onClick={() => void shell_api.open(store_url(product.ios!, view.country))}>
          App Store
        </Button>
      ) : null}
      {product.play ? (
        <Button brand="google-play" onClick={() => void shell_api.open(store_url(product.play!, view.country))}>
          Google Play
        </Button>
      ) : null}
    </>
  );
  let body: ReactNode;
  let aside: ReactNode;
  if (both) body = <BothStoresSheet product={product} />;
  else if (app.store === 'play') {
    body = <PlaySummary product={product} app={app} />;
    aside = (
      <SideColumn product={product} app={app} days={days}>
        <section>
          <h2 className="t-h5">Keyword ranks on Google Play</h2>
          <p className="su-muted">
            Velmora reads your place in the first 30 Google Play results only if you allow it, in Settings, Checking. Keywords also shows which words your text and your competitors’ texts use.
            Ratings, reviews and changes work as usual.
          </p>
        </section>
      </SideColumn>
    );
  } else {
    body = <AppStoreSummary product={product} app={app} days={days} />;
    aside = <AppStoreSide product={product} app={app} days={days} />;
  }
  return (
    <ProductPage product={product} tab="summary" right={right} aside={aside} asideLabel="What happened">
      {body}
    </ProductPage>
  );
}
