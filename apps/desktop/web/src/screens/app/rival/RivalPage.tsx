// The competitor page: one competitor of a product seen from that product.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useParams, useSearch } from '@tanstack/react-router';
import type { Product, Rival, StoreApp } from '../../../frame/answer_schemas';
import { useCountries, useLibrary, useNavigate, useProductView } from '../../../frame/context';
import { shell_api } from '../../../frame/bridge';
import { run_action, useEngineQuery, show_error } from '../../../frame/query';
import { open_dialog } from '../../../frame/dialog_store';
import { remember_page } from '../../../frame/local';
import { short_app_label, store_url, today } from '../../../frame/helpers';
import { picture_url } from '../../../frame/pictures';
import { Button, IconButton } from '../../../kit/Button';
import { Icon } from '../../../kit/Icon';
import { Menu, type MenuItem } from '../../../kit/Menu';
import { Select } from '../../../kit/Select';
import { Segmented } from '../../../kit/forms';
import { EmptyState, Meter } from '../../../kit/small';
import { fmt, relative_day } from '../../../kit/fmt';
import { Page, AppIcon, LoadError, TableSkeleton, CountryLabel } from '../../../parts/small';
import { StoreToggle } from '../../../parts/ProductPage';
import { CountryPicker } from '../../../parts/CountryPicker';
import { AskAi } from '../../../parts/AskAi';
import { RemovedAppPage } from '../RemovedAppPage';
import { BrandSearches, RatingBlock, StoreHead, useStorePage } from '../store_page/StoreParts';
import { short_date } from '../store_page/page_rules';
import { useAppCharts } from '../charts/use_app_charts';
import { AroundList, LineTotals, PlaceChart } from '../charts/ChartsTab';
import { any_place, chart_lines } from '../charts/chart_rules';
import { RatingsOneStore } from '../ratings/RatingsTab';
import { BothStoresSheet } from '../summary/SummaryTab';
import { ReviewControls, ReviewList, review_place, useReviewList } from '../reviews/ReviewList';
import { SPAN_RANGES } from '../../overview/time_ranges';
import {
  RIVAL_TABS,
  change_icon,
  head_to_head,
  leader,
  links_inline,
  outside_links,
  page_change_label,
  rank_cell_text,
  rival_export_name,
  rival_keywords_csv,
  rival_tab,
  rival_tabs,
  screenshot_pairs,
  type PageChange,
  type SharedRow,
} from '../competitors/rival_rules';
import '../competitors/competitors.css';

function useWindowWidth(): number {
  const [w, setW] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setW(window.innerWidth);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return w;
}

export function RivalPage() {
  const { id, rival }: { id: string; rival: string } = useParams({ strict: false });
  const product = useLibrary().products.find((p) => String(p.id) === id);
  const r = product?.rivals.find((x) => String(x.id) === rival);
  if (!product || !r) return <RemovedAppPage />;
  return <CompetitorPage key={String(r.id)} product={product} rival={r} />;
}

function CompetitorPage({ product, rival }: { product: Product; rival: Rival }) {
  const navigate = useNavigate();
  const countries = useCountries();
  const view = useProductView(product);
  const width = useWindowWidth();
  const search: { tab?: string } = useSearch({ strict: false });
  const [stores, setStores] = useState<('ios' | 'play')[]>(() => [rival.ios ? 'ios' : 'play']);
  const chosen = stores.map((s) => (s === 'ios' ? rival.ios : rival.play)).filter((a): a is StoreApp => !!a);
  const shown: StoreApp = chosen[0] ?? rival.ios ?? rival.play!;
  const both = chosen.length === 2;
  const tabs = rival_tabs(shown?.store);
  const tab = rival_tab(search.tab, tabs);
  const [span, setSpan] = useState('30');
  // The competitor's two pages as the both-stores sheet reads a product's.
  const asProduct = useMemo(() => ({ ...product, name: rival.name, ios: rival.ios, play: rival.play }), [product, rival]);
  const charts = useAppCharts(product, tab === 'charts' ? rival.ios : null);
  const reviews = useReviewList(shown, undefined, tab === 'reviews');
  const developers = useEngineQuery('developers', {}, { enabled: !!rival.ios });
  const page = useStorePage(rival.ios, view.country);
  useEffect(() => {
    remember_page({ to: `/app/${product.id}/rival/${rival.id}`, title: rival.name, detail: `Competitor of ${product.name}`, icon: 'store' });
  }, [product.id, product.name, rival.id, rival.name]);
  if (!shown) return <RemovedAppPage />;
  const links = outside_links(short_app_label(shown.name), view.country, countries.name(view.country), shown);
  const inline = links_inline(width);
  const devName = page.data?.info?.developer;
  const followed = (developers.data ?? []).find((d) => devName && d.name === devName);
  const menu: MenuItem[] = [];
  const missing = !rival.ios ? 'App Store' : !rival.play ? 'Google Play' : null;
  if (missing) menu.push({ label: `Link its ${missing} page`, icon: 'link', onSelect: () => open_dialog({ what: 'add-rival', product: product.id, link: rival.id }) });
  if (rival.ios) {
    if (followed)
      menu.push({
        label: `Stop following ${followed.name}`,
        icon: 'bell',
        onSelect: () => void run_action('developer.unwatch', { id: followed.id }, { refresh: ['developers'], done: 'Not following any more' }),
      });
    else
      menu.push({
        label: `Follow ${devName || 'the developer'}`,
        icon: 'bell',
        onSelect: () =>
          void run_action(
            'developer.watch',
            { product: product.id, app: rival.ios!.id },
            { refresh: ['developers'], done: (a) => (a ? `Following ${a.name}. A new app or one taken off the store comes as an alert.` : 'Apple gives no developer for this app') },
          ),
      });
  }
  if (!inline) links.forEach((l, i) => menu.push({ label: l.label, brand: l.brand, icon: l.icon, separator: i === 0, onSelect: () => void shell_api.open(l.url) }));
  menu.push({
    label: 'Remove competitor',
    icon: 'trash',
    danger: true,
    separator: true,
    onSelect: () =>
      void run_action('rival.delete', { id: rival.id }, { refresh: ['library', 'sides'], done: `${rival.name} is no longer a competitor`, onDone: () => navigate(`/app/${product.id}/competitors`) }),
  });
  let controls: ReactNode;
  if (tab === 'charts') controls = charts.controls;
  else if (tab === 'ratings')
    controls = <Select label="How far back" value={span} options={SPAN_RANGES.map((x) => ({ value: x.value, label: x.label }))} onChange={setSpan} width={200} />;
  else if (tab === 'reviews') controls = <ReviewControls list={reviews} codes={product.countries} />;
  else controls = <CountryPicker value={view.country} onChange={view.setCountry} tracked={product.countries} only />;
  let body: ReactNode;
  if (tab === 'charts') body = <RivalCharts product={product} app={rival.ios!} charts={charts} />;
  else if (tab === 'ratings') body = <RatingsOneStore key={String(shown.id)} product={product} app={shown} days={Number(span)} />;
  else if (tab === 'reviews') body = <ReviewList list={reviews} place={review_place(reviews, countries.name, 'all countries')} />;
  else if (tab === 'keywords') body = <RivalKeywords product={product} rival={rival} country={view.country} platform={view.platform} />;
  else if (tab === 'page') body = <PageHistory app={shown} />;
  else
    body = both ? (
      <BothStoresSheet product={asProduct} />
    ) : (
      <RivalSummary product={product} rival={rival} app={shown} country={view.country} platform={view.platform} />
    );
  return (
    <Page
      title={rival.name}
      sub={`Competitor of ${product.name}`}
      icon={<AppIcon app={shown} size={40} />}
      copy={{ title: shown.name }}
      left={<StoreToggle value={stores} onChange={setStores} has={{ ios: !!rival.ios, play: !!rival.play }} name={rival.name} onLink={() => open_dialog({ what: 'add-rival', product: product.id, link: rival.id })} />}
      right={
        <>
          <AskAi product={product} rivals={[rival]} page="rival" />
          {controls}
          <Button brand={shown.store === 'play' ? 'google-play' : 'app-store'} onClick={() => void shell_api.open(store_url(shown, view.country))}>
            {shown.store === 'play' ? 'Google Play' : 'App Store'}
          </Button>
          {inline ? links.map((l) => <IconButton key={l.label} label={l.label} brand={l.brand} icon={l.icon} onClick={() => void shell_api.open(l.url)} />) : null}
          <Menu label="More" items={menu} trigger={<IconButton label="More" icon="dots-three" />} />
        </>
      }
      tabs={
        <Segmented
          label="Parts of the competitor"
          value={tab}
          onChange={(t) => navigate(`/app/${product.id}/rival/${rival.id}?tab=${t}`, true)}
          items={tabs.map((t) => ({ id: t, label: RIVAL_TABS[t] }))}
        />
      }
    >
      {body}
    </Page>
  );
}

function RivalCharts({ product, app, charts }: { product: Product; app: StoreApp; charts: ReturnType<typeof useAppCharts> }) {
  const a = charts.answer;
  if (a.error && a.data === undefined) return <LoadError error={a.error} again={() => void a.refetch()} />;
  if (a.data === null) return <EmptyState icon="storefront" title="The store page is being read" text="Its category decides which charts are followed." />;
  if (!a.data) return <TableSkeleton label="Loading the charts" />;
  const lines = chart_lines(a.data);
  return (
    <div className="r-summary">
      <div>
        <LineTotals lines={lines} />
        {any_place(lines) ? <PlaceChart answer={a.data} lines={lines} height={320} label={`Place in ${a.data.categoryName}`} /> : <p className="a-muted">Not in the top 100 of {a.data.categoryName}.</p>}
      </div>
      <aside className="r-side">
        <AroundList answer={a.data} app={app} own={false} product={product} />
      </aside>
    </div>
  );
}

function RankText({ rank, lead }: { rank: number | null; lead: boolean }) {
  const t = rank_cell_text(rank);
  if (typeof rank === 'number' && rank > 0) return lead ? <b>{t}</b> : <span>{t}</span>;
  return <small className="a-muted">{t}</small>;
}

function Pop({ row }: { row: SharedRow }) {
  return row.popularity?.state === 'known' && typeof row.popularity.value === 'number' ? <Meter value={row.popularity.value} /> : <span>–</span>;
}

// The keyword, which opens its page, and its popularity.
function KeywordCells({ product, row }: { product: Product; row: SharedRow }) {
  const navigate = useNavigate();
  return (
    <>
      <td>
        <button type="button" className="r-link" onClick={() => navigate(`/app/${product.id}/keyword/${row.queryId}`)}>
          {row.text}
        </button>
      </td>
      <td>
        <Pop row={row} />
      </td>
    </>
  );
}

function useShared(product: Product, rival: Rival, country: string, platform: string) {
  const ok = !!product.ios && !!rival.ios;
  return useEngineQuery('shared', { product: product.id, mine: product.ios?.id ?? null, theirs: rival.ios?.id ?? null, country, platform }, { enabled: ok });
}

function HeadToHead({ product, rival, rows }: { product: Product; rival: Rival; rows: SharedRow[] }) {
  if (rows.length === 0) return <p className="a-muted">No keyword was checked in this country yet.</p>;
  const sorted = head_to_head(rows);
  const me = rows.filter((r) => leader(r.mine, r.theirs) === 'me').length;
  const them = rows.filter((r) => leader(r.mine, r.theirs) === 'them').length;
  return (
    <>
      <p className="a-muted">
        {product.name} is ahead on {me}, {rival.name} on {them}
      </p>
      <table className="r-table" aria-label="Your keywords, both ranks">
        <thead>
          <tr>
            <th>Keyword</th>
            <th>Popularity</th>
            <th>{product.name}</th>
            <th>{rival.name}</th>
            <th>Who is ahead</th>
          </tr>
        </thead>
        <tbody>
          {sorted.map((r) => {
            const who = leader(r.mine, r.theirs);
            const app = who === 'me' ? product.ios : who === 'them' ? rival.ios : null;
            return (
              <tr key={String(r.queryId)}>
                <KeywordCells product={product} row={r} />
                <td>
                  <RankText rank={r.mine} lead={who === 'me'} />
                </td>
                <td>
                  <RankText rank={r.theirs} lead={who === 'them'} />
                </td>
                <td>
                  {who ? (
                    <span className="r-app">
                      <AppIcon app={app} size={18} /> {who === 'me' ? product.name : rival.name}
                    </span>
                  ) : (
                    '–'
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </>
  );
}

function addKeyword(product: Product, text: string, country: string, platform: string) {
  void run_action('keywords.add', { product: product.id, text, countries: [country], platform }, { refresh: ['shared', 'keywords', 'library'], done: 'Keyword added' });
}

function RivalSummary({ product, rival, app, country, platform }: { product: Product; rival: Rival; app: StoreApp; country: string; platform: string }) {
  const navigate = useNavigate();
  const countries = useCountries();
  const ownPage = useStorePage(app.store === 'play' ? product.play : product.ios, country);
  const shared = useShared(product, rival, country, platform);
  const changes = useEngineQuery('page.changes', { app: app.id, limit: 8 });
  const ratings = useEngineQuery('app.ratings', { app: app.id, countries: product.countries, days: 30 });
  const rows = shared.data ?? [];
  const tracked = rows.filter((r) => r.tracked).slice(0, 30);
  const untracked = rows.filter((r) => !r.tracked && typeof r.theirs === 'number' && r.theirs > 0).slice(0, 8);
  const own = ownPage.data?.info;
  let ranks: ReactNode;
  if (app.store === 'play') ranks = <p className="a-muted">Google Play ranks are in Keywords, Google Play, when you turned them on in Settings.</p>;
  else if (!product.ios) ranks = <p className="a-muted">Both ranks show when {product.name} is in the App Store.</p>;
  else if (shared.isError) ranks = <LoadError error={shared.error} />;
  else if (!shared.data) ranks = <TableSkeleton rows={5} label="Reading the ranks" />;
  else ranks = <HeadToHead product={product} rival={rival} rows={tracked} />;
  return (
    <div className="r-summary">
      <div className="r-tab">
        <StoreHead
          app={app}
          country={country}
          right={(info) => (
            <div className="r-side">
              <RatingBlock info={info} />
              {own && typeof own.rating === 'number' && own.ratings ? (
                <div className="a-muted">
                  {product.name} {own.rating.toFixed(2)} from {fmt.n(own.ratings)} ratings
                </div>
              ) : null}
            </div>
          )}
        />
        <section>
          <h3 className="t-h5 r-rival-head">
            Your keywords, both ranks
            {product.rivals.length > 1 && product.ios && app.store !== 'play' ? (
              <Button size="sm" kind="ghost" onClick={() => navigate(`/app/${product.id}/competitors?tab=ranks`)}>
                All competitors
              </Button>
            ) : null}
          </h3>
          {ranks}
        </section>
      </div>
      <aside className="r-side" aria-label="About the competitor">
        <section>
          <h3 className="t-h5">
            Changes on its page
            <Button size="sm" kind="ghost" onClick={() => navigate(`/app/${product.id}/rival/${rival.id}?tab=page`, true)}>
              See all
            </Button>
          </h3>
          {(changes.data ?? []).length === 0 ? (
            <p className="a-muted">Nothing yet. Its page is read every day and every change is kept.</p>
          ) : (
            <ul className="r-list">
              {changes.data!.slice(0, 8).map((c) => (
                <li key={String(c.id)} className="r-history__line">
                  <Icon name={change_icon(c.what)} size={14} />
                  <span>{page_change_label(c)}</span>
                  <span className="a-muted">{relative_day(c.day)}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
        {app.store === 'ios' ? <BrandSearches product={product} country={country} rival={rival.id} /> : null}
        {app.store === 'ios' && untracked.length ? (
          <section>
            <h3 className="t-h5">It ranks here, you do not track it</h3>
            <ul className="r-list">
              {untracked.map((r) => (
                <li key={String(r.queryId)} className="r-history__line">
                  <span>{r.text}</span>
                  <b>{r.theirs}</b>
                  <IconButton size="sm" icon="plus" label={`Add ${r.text}`} onClick={() => addKeyword(product, r.text, country, platform)} />
                </li>
              ))}
            </ul>
          </section>
        ) : null}
        {ratings.data ? (
          <section>
            <h3 className="t-h5">Ratings by country</h3>
            <ul className="r-list">
              {ratings.data.countries.map((c) => (
                <li key={c.country} className="r-history__line">
                  <CountryLabel code={c.country} />
                  <span>{typeof c.average === 'number' ? c.average.toFixed(2) : '–'}</span>
                  {typeof c.average === 'number' && typeof c.count === 'number' ? <span className="a-muted">{fmt.n(c.count)}</span> : null}
                </li>
              ))}
            </ul>
          </section>
        ) : null}
        <span hidden>{countries.name(country)}</span>
      </aside>
    </div>
  );
}

function RivalKeywords({ product, rival, country, platform }: { product: Product; rival: Rival; country: string; platform: string }) {
  const shared = useShared(product, rival, country, platform);
  const [which, setWhich] = useState('all');
  const all = useMemo(() => (shared.data ?? []).filter((r) => typeof r.theirs === 'number' && r.theirs > 0), [shared.data]);
  const untracked = all.filter((r) => !r.tracked);
  const rows = which === 'all' ? all : untracked;
  const exportCsv = () => {
    const csv = rival_keywords_csv(rows, country, rival.name, product.name, new Set());
    void shell_api.saveText(rival_export_name(rival.name, country, today()), csv).catch((e) => show_error(e));
  };
  return (
    <div className="r-tab">
      <div className="r-toolbar">
        <Segmented
          label="Which keywords"
          value={which}
          onChange={setWhich}
          items={[
            { id: 'all', label: 'Where it shows up', count: all.length },
            { id: 'new', label: 'You do not track', count: untracked.length },
          ]}
        />
        <span className="a-muted">Only from searches that were made here. Apple gives no full list.</span>
        <Button icon="export" disabled={rows.length === 0} onClick={exportCsv}>
          Export
        </Button>
      </div>
      {shared.isError ? (
        <LoadError error={shared.error} again={() => void shared.refetch()} />
      ) : !shared.data ? (
        <TableSkeleton label="Reading the ranks" />
      ) : rows.length === 0 ? (
        <EmptyState icon="magnifying-glass" title="Nothing here yet" text="Every search you make in Research or Discover fills this list too." />
      ) : (
        <table className="r-table" aria-label="Its keywords">
          <thead>
            <tr>
              <th>Keyword</th>
              <th>Popularity</th>
              <th>Difficulty</th>
              <th>{rival.name}</th>
              <th>{product.name}</th>
              <th>In your list</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={String(r.queryId)}>
                <KeywordCells product={product} row={r} />
                <td>{typeof r.difficulty === 'number' ? <Meter value={r.difficulty} /> : '–'}</td>
                <td>
                  <b>{r.theirs}</b>
                </td>
                <td>{r.mine === null ? '–' : rank_cell_text(r.mine)}</td>
                <td>
                  {r.tracked ? (
                    'In your list'
                  ) : (
                    <Button size="sm" icon="plus" onClick={() => addKeyword(product, r.text, country, platform)}>
                      Add
                    </Button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function PageHistory({ app }: { app: StoreApp }) {
  const countries = useCountries();
  const q = useEngineQuery('page.changes', { app: app.id, limit: 300 });
  if (q.isError) return <LoadError error={q.error} again={() => void q.refetch()} />;
  if (!q.data) return <TableSkeleton label="Reading the page history" />;
  if (q.data.length === 0) return <EmptyState icon="clock-counter-clockwise" title="No change yet" text="The page is read every day. New versions, names, texts and screenshots are kept here with their old versions." />;
  return (
    <ul className="r-history">
      {q.data.map((c) => (
        <li key={String(c.id)}>
          <div className="r-history__line">
            <span className="a-muted">{short_date(c.day)}</span>
            <Icon name={change_icon(c.what)} size={15} />
            <span>
              {page_change_label(c)} {countries.name(c.country)}
            </span>
          </div>
          <ChangeDetail change={c} />
        </li>
      ))}
    </ul>
  );
}

function ChangeDetail({ change: c }: { change: PageChange }) {
  if (c.what === 'icon')
    return (
      <div className="r-both">
        <div>
          <div className="a-muted">Before</div>
          <AppIcon app={{ icon: c.before, name: 'Old icon' }} size={64} />
        </div>
        <div>
          <div className="a-muted">Now</div>
          <AppIcon app={{ icon: c.after, name: 'New icon' }} size={64} />
        </div>
      </div>
    );
  if (c.what === 'screenshots') {
    const pairs = screenshot_pairs(c.before, c.after);
    if (!pairs) return <p>{c.after}</p>;
    return (
      <details open>
        <summary>See both</summary>
        <div className="r-both">
          <div>
            <div className="a-muted">Before</div>
            {pairs.before.map((u, i) => (
              <img key={i} src={picture_src(u)} alt={`Old screenshot ${i + 1}`} height={100} />
            ))}
          </div>
          <div>
            <div className="a-muted">Now</div>
            {pairs.after.map((u, i) => (
              <img key={i} src={picture_src(u)} alt={`Screenshot ${i + 1}`} height={100} className={pairs.same[i] ? 'r-same' : undefined} />
            ))}
          </div>
        </div>
      </details>
    );
  }
  if (['description', 'whats_new', 'name', 'subtitle'].includes(c.what))
    return (
      <details open={c.what !== 'description'}>
        <summary>Read both</summary>
        <div className="r-both">
          <div>
            <div className="a-muted">Before</div>
            <p>{c.before || 'Nothing'}</p>
          </div>
          <div>
            <div className="a-muted">Now</div>
            <p>{c.after || 'Nothing'}</p>
          </div>
        </div>
      </details>
    );
  return null;
}

const picture_src = (u: string) => picture_url(u, 100);

