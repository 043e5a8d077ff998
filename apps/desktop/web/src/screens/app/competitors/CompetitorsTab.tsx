// The Competitors tab: the product beside its competitors in seven views, or a picker of the apps
// that show up most for its keywords while it has none.
import { useMemo, useState, type ReactNode } from 'react';
import { useQueries } from '@tanstack/react-query';
import { useSearch } from '@tanstack/react-router';
import type { Product, StoreApp } from '../../../frame/answer_schemas';
import { useCountries, useNavigate, useProductView } from '../../../frame/context';
import { call_engine } from '../../../frame/bridge';
import { engine_key, refresh_now, run_action, useEngineQuery } from '../../../frame/query';
import { short_app_label } from '../../../frame/helpers';
import { open_dialog } from '../../../frame/dialog_store';
import { Button, WorkButton } from '../../../kit/Button';
import { useBusy } from '../../../kit/busy';
import { Checkbox, Segmented } from '../../../kit/forms';
import { Bar, EmptyState, Flag, Meter, Tip } from '../../../kit/small';
import { fmt, plural } from '../../../kit/fmt';
import { ProductPage } from '../../../parts/ProductPage';
import { AppIcon, LoadError, TableSkeleton } from '../../../parts/small';
import { ScreenshotStrip, SummarizeButtons } from '../store_page/StoreParts';
import { top_ten_count, across_countries, best_rank, merge_ranks, rank_cell_text, rival_of, shown_views, side_name, start_view, resolve_view, VIEW_LABELS, you_ahead, entry_apps, entry_link, type RankRow, type Side } from './rival_rules';
import { BothStoresNumbers, CategoriesSheet, NumbersSheet, StoreTextSheet } from './Sheets';
import './competitors.css';


// One `shared` answer per competitor with an App Store app, asked together.
export function useSharedRanks(product: Product, country: string | null, platform: string) {
  const rivals = product.ios ? product.rivals.filter((r) => r.ios) : [];
  const results = useQueries({
    queries: rivals.map((r) => {
      const args = { product: product.id, mine: product.ios!.id, theirs: r.ios!.id, country, platform };
      return { queryKey: engine_key('shared', args), queryFn: () => call_engine('shared', args) };
    }),
  });
  const loading = results.some((q) => q.isPending);
  const error = results.find((q) => q.isError)?.error;
  const answers = rivals.map((r, i) => ({ rival: r.id, rows: results[i]?.data ?? [] }));
  return { rivals, answers, loading, error };
}

export function CompetitorsTab({ product }: { product: Product }) {
  const view = useProductView(product);
  const countries = useCountries();
  const search: { tab?: string } = useSearch({ strict: false });
  const shown = shown_views(product, view.stores);
  const [chosen, setChosen] = useState<string>(() => start_view(search.tab, shown));
  const current = resolve_view(chosen, shown);
  const onlyPlay = view.stores.length === 1 && view.stores[0] === 'play';
  const storeName = view.stores.length > 1 ? 'Both stores' : onlyPlay ? 'Google Play' : 'App Store';
  const where = current === 'across' ? `${product.countries.length} countries` : countries.name(view.country);
  const sides = useEngineQuery('sides', { product: product.id, country: view.country, platform: view.platform }, { keepPrevious: true });
  const right = (
    <Button kind="main" icon="plus" onClick={() => open_dialog({ what: 'add-rival', product: product.id })}>
      Add competitor
    </Button>
  );
  if (product.rivals.length === 0)
    return (
      <ProductPage product={product} tab="competitors" right={right}>
        <WhoToCompete product={product} country={view.country} />
      </ProductPage>
    );
  let body: ReactNode;
  if (current === 'ranks') body = <KeywordRanksTable product={product} country={view.country} platform={view.platform} />;
  else if (current === 'across') body = <AcrossCountries product={product} platform={view.platform} />;
  else if (current === 'similar') body = <SimilarApps product={product} country={view.country} platform={view.platform} sides={sides.data ?? []} />;
  else if (sides.isError) body = <LoadError error={sides.error} again={() => void sides.refetch()} />;
  else if (!sides.data) body = <TableSkeleton label="Reading the store pages" />;
  else if (current === 'shots') body = <ScreenshotRows product={product} sides={sides.data} country={view.country} play={onlyPlay} />;
  else if (current === 'text') body = <StoreTextSheet product={product} sides={sides.data} store={onlyPlay ? 'play' : 'ios'} />;
  else if (current === 'numbers')
    body =
      view.stores.length > 1 ? (
        <BothStoresNumbers product={product} sides={sides.data} />
      ) : (
        <NumbersSheet product={product} sides={sides.data} store={onlyPlay ? 'play' : 'ios'} country={view.country} />
      );
  else body = <CategoriesSheet product={product} sides={sides.data} country={view.country} />;
  return (
    <ProductPage product={product} tab="competitors" right={right}>
      <div className="r-tab">
        <div className="r-toolbar">
          <Segmented label="What to compare" value={current} onChange={setChosen} items={shown.map((v) => ({ id: v, label: VIEW_LABELS[v] }))} />
          <span className="a-muted">
            {storeName}, {where}
          </span>
        </div>
        {body}
      </div>
    </ProductPage>
  );
}

function RankCellOf({ rank, best }: { rank: number | null | undefined; best: number | null }) {
  const text = rank_cell_text(rank);
  if (typeof rank === 'number' && rank > 0) return rank === best ? <b>{text}</b> : <span>{text}</span>;
  return <small className="a-muted">{text}</small>;
}

function PopularityOf({ p }: { p: RankRow['popularity'] }) {
  return p?.state === 'known' && typeof p.value === 'number' ? <Meter value={p.value} /> : <span>–</span>;
}

function NoAppStore({ product, hint }: { product: Product; hint: string }) {
  if (!product.ios)
    return (
      <EmptyState
        icon="storefront"
        title="Ranks start with the App Store"
        text={`Keywords follow the App Store page. Link ${product.name}'s App Store page to compare ranks; Google Play ranks then show in Keywords.`}
      />
    );
  return <EmptyState icon="users-three" title="No competitor in the App Store yet" text={hint} />;
}

function KeywordRanksTable({ product, country, platform }: { product: Product; country: string; platform: string }) {
  const navigate = useNavigate();
  const { rivals, answers, loading, error } = useSharedRanks(product, country, platform);
  const rows = useMemo(() => merge_ranks(answers), [answers]);
  if (!product.ios || rivals.length === 0) return <NoAppStore product={product} hint="Add one from the App Store to see its rank next to yours." />;
  if (error) return <LoadError error={error} />;
  if (rows.length === 0) return <p className="a-muted">{loading ? 'Reading the ranks…' : 'No keyword was checked in this country yet.'}</p>;
  return (
    <div className="r-sheet-wrap">
      <p className="a-muted">{rows.length} keywords. A bold number is the best place on that keyword. Under each competitor: on how many you are ahead of it.</p>
      <table className="r-table" aria-label="Keyword ranks">
        <thead>
          <tr>
            <th>Keyword</th>
            <th>Popularity</th>
            <th>
              <span className="r-app">
                <AppIcon app={product.ios} size={20} /> {product.name}
              </span>
            </th>
            {rivals.map((r) => (
              <th key={String(r.id)}>
                <button type="button" className="r-app r-link" onClick={() => navigate(`/app/${product.id}/rival/${r.id}`)}>
                  <AppIcon app={r.ios} size={20} /> {r.name}
                </button>
                <div className="a-muted r-ahead">You ahead on {rows.filter((x) => you_ahead(x.mine, x.theirs[String(r.id)] ?? null)).length}</div>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((x) => {
            const best = best_rank([x.mine, ...rivals.map((r) => x.theirs[String(r.id)])]);
            return (
              <tr key={String(x.queryId)}>
                <td>
                  <button type="button" className="r-link" onClick={() => navigate(`/app/${product.id}/keyword/${x.queryId}`)}>
                    {x.text}
                  </button>
                </td>
                <td>
                  <PopularityOf p={x.popularity} />
                </td>
                <td>
                  <RankCellOf rank={x.mine} best={best} />
                </td>
                {rivals.map((r) => (
                  <td key={String(r.id)}>
                    <RankCellOf rank={x.theirs[String(r.id)]} best={best} />
                  </td>
                ))}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function AcrossCountries({ product, platform }: { product: Product; platform: string }) {
  const navigate = useNavigate();
  const countries = useCountries();
  const { rivals, answers, loading, error } = useSharedRanks(product, null, platform);
  const a = useMemo(() => across_countries(answers, product.countries), [answers, product.countries]);
  if (!product.ios || rivals.length === 0) return <NoAppStore product={product} hint="Add one from the App Store to see who leads your keywords." />;
  if (error) return <LoadError error={error} />;
  if (a.pairs === 0) return <p className="a-muted">{loading ? 'Reading the ranks…' : 'No keyword was checked yet.'}</p>;
  const lead = Math.max(1, a.standings[0]?.points ?? 1);
  const who = (key: string) => (key === 'me' ? { app: product.ios!, name: product.name, to: `/app/${product.id}/summary` } : (() => {
    const r = rival_of(product, key)!;
    return { app: r.ios!, name: r.name, to: `/app/${product.id}/rival/${r.id}` };
  })());
  return (
    <div className="r-sheet-wrap">
      <p className="a-muted">
        {a.pairs} keyword and country pairs you track. On each: 30 points for first place, 1 for 30th, nothing below. Added up: {fmt.n(a.most)} at most.
      </p>
      <table className="r-table" aria-label="Across countries">
        <thead>
          <tr>
            <th>App</th>
            <th>Points</th>
            <th>In the first 10</th>
            {a.countries.map((c) => (
              <th key={c.code}>
                <Tip text={countries.name(c.code)}>
                  <span className="r-app">
                    <Flag code={c.code} /> {c.code.toUpperCase()}
                  </span>
                </Tip>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {a.standings.map((s, i) => {
            const w = who(s.key);
            return (
              <tr key={s.key} className={s.key === 'me' ? 'r-own' : undefined}>
                <td>
                  <button type="button" className="r-app r-link" onClick={() => navigate(w.to)}>
                    <span className="r-place">{i + 1}</span>
                    <AppIcon app={w.app} size={20} /> {w.name}
                  </button>
                </td>
                <td title={`${s.points} of ${a.most} points`}>
                  <span className="r-points">
                    {fmt.n(s.points)} <Bar value={s.points / lead} width={80} brand={s.key === 'me'} />
                  </span>
                </td>
                <td>{s.first10}</td>
                {a.countries.map((c) => {
                  const p = s.byCountry[c.code];
                  return (
                    <td key={c.code} title={p === null ? undefined : `${p} of ${c.most} points in ${countries.name(c.code)}`}>
                      {p === null ? '–' : p}
                    </td>
                  );
                })}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function ScreenshotRows({ product, sides, country, play }: { product: Product; sides: Side[]; country: string; play: boolean }) {
  const navigate = useNavigate();
  return (
    <div className="r-shots">
      {sides.map((s) => {
        const page = play ? s.play : s.page;
        const info = page?.info;
        const name = side_name(s, product, short_app_label);
        const apps = entry_apps(product, s);
        const shots = info?.screenshots ?? [];
        return (
          <section key={String(s.rivalId ?? 'me')} className={'r-shots__row' + (s.rivalId === null ? ' r-own' : '')} aria-label={name}>
            <div className="r-shots__head">
              <AppIcon app={{ icon: info?.icon ?? s.app.icon, name }} size={52} />
              <div>
                <button type="button" className="r-link t-h5" onClick={() => navigate(entry_link(product, s))}>
                  {name}
                </button>
                <div className="a-muted">{info?.developer ?? s.app.developer}</div>
                {info?.ratings ? (
                  <div>
                    ★ {(info.rating ?? 0).toFixed(2)} <span className="a-muted">{fmt.n(info.ratings)} ratings</span>
                  </div>
                ) : null}
                {page ? <div className="a-muted">{plural(shots.length, 'screenshot')}</div> : null}
                <SummarizeButtons app={page?.app ?? s.app} country={country} />
              </div>
            </div>
            {page ? (
              <ScreenshotStrip shots={shots} height={265} store={page?.app?.store ?? s.app.store} />
            ) : play && !apps.play ? (
              <Button
                icon="link"
                onClick={() =>
                  s.rivalId === null ? open_dialog({ what: 'link-app', product: product.id, store: 'play' }) : open_dialog({ what: 'add-rival', product: product.id, link: s.rivalId })
                }
              >
                Add its Google Play link
              </Button>
            ) : (
              <p className="a-muted">Its store page is being read, or it is not in this country.</p>
            )}
          </section>
        );
      })}
    </div>
  );
}

function AddAppButton({ product, app }: { product: Product; app: StoreApp }) {
  const added = product.rivals.some((r) => String(r.ios?.id) === String(app.id) || String(r.play?.id) === String(app.id));
  if (added)
    return (
      <Button size="sm" icon="check" disabled>
        Added
      </Button>
    );
  return (
    <WorkButton
      size="sm"
      icon="plus"
      onClick={() => run_action('rival.add', { product: product.id, app: app.id }, { refresh: ['library', 'sides'], done: 'Competitor added' })}
    >
      Add
    </WorkButton>
  );
}

// How many of the product's tracked keywords each app is in the top 10 for, from the engine's
// `shared` answer of that app against the product's App Store app; null while it is not known.
function useTopTenCounts(product: Product, apps: StoreApp[], country: string, platform: string): Map<string, number | null> {
  const results = useQueries({
    queries: apps.map((a) => {
      const args = { product: product.id, mine: product.ios?.id ?? null, theirs: a.id, country, platform };
      return { queryKey: engine_key('shared', args), queryFn: () => call_engine('shared', args), enabled: !!product.ios };
    }),
  });
  return new Map(apps.map((a, i) => [String(a.id), results[i]?.data ? top_ten_count(results[i].data) : null]));
}

function SimilarApps({ product, country, platform, sides }: { product: Product; country: string; platform: string; sides: Side[] }) {
  const page = useEngineQuery('page', { app: product.ios?.id ?? null, country }, { enabled: !!product.ios });
  const counts = useTopTenCounts(product, page.data?.similar ?? [], country, platform);
  if (!product.ios) return <EmptyState icon="squares-four" title="Similar apps start with a release" text="Apple shows them on your own store page." />;
  const meetOf = (app: StoreApp) => counts.get(String(app.id)) ?? '–';
  const families = sides
    .filter((s) => s.rivalId !== null && (s.page?.byDeveloper ?? []).some((a) => String(a.id) !== String(s.app.id)))
    .map((s) => ({ side: s, apps: (s.page?.byDeveloper ?? []).filter((a) => String(a.id) !== String(s.app.id)).slice(0, 8) }));
  const line = (app: StoreApp, meet: boolean) => (
    <li key={String(app.id)} className="r-similar__app">
      <AppIcon app={app} size={40} />
      <div>
        <div>{app.name}</div>
        <div className="a-muted">
          {app.developer}
          {app.category ? ` · ${app.category}` : ''}
        </div>
        {meet ? <div className="a-muted">In the top 10 for {meetOf(app)} of your keywords</div> : null}
      </div>
      <AddAppButton product={product} app={app} />
    </li>
  );
  return (
    <div className="r-similar">
      <section>
        <h3 className="t-h5">Apple shows these next to {product.name}</h3>
        {page.isError ? (
          <LoadError error={page.error} />
        ) : !page.data ? (
          <TableSkeleton rows={4} label="Reading your store page" />
        ) : page.data.similar.length === 0 ? (
          <p className="a-muted">Apple shows none in this country.</p>
        ) : (
          <ul className="r-list">{page.data.similar.map((a) => line(a, true))}</ul>
        )}
      </section>
      {families.length ? (
        <aside>
          {families.map(({ side, apps }) => {
            const name = side_name(side, product, short_app_label);
            return (
              <section key={String(side.rivalId)}>
                <h3 className="t-h5">More from {side.page?.info.developer ?? side.app.developer}</h3>
                <p className="a-muted">They also make your competitor {name}.</p>
                <ul className="r-list">{apps.map((a) => line(a, false))}</ul>
              </section>
            );
          })}
        </aside>
      ) : null}
    </div>
  );
}

// As many of the apps met most often as the engine gives (it gives six unless asked).
const WHO_TO_COMPETE = 20;

function WhoToCompete({ product, country }: { product: Product; country: string }) {
  const idea = useEngineQuery('idea', { id: product.id, country, meet: WHO_TO_COMPETE });
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [busy, during] = useBusy();
  const own = new Set([product.ios?.id, product.play?.id].filter((x) => x !== null && x !== undefined).map(String));
  const meet = (idea.data?.meet ?? []).filter((m) => !own.has(String(m.app.id))).slice(0, WHO_TO_COMPETE);
  if (idea.isPending) return <TableSkeleton rows={5} label="Looking for competitors" />;
  if (meet.length === 0)
    return (
      <EmptyState
        icon="users-three"
        title="Who do you compete with?"
        text="Add them by name. Once your keywords are checked, the apps that show up most are suggested here."
        actions={
          <Button kind="main" icon="plus" onClick={() => open_dialog({ what: 'add-rival', product: product.id })}>
            Add competitor
          </Button>
        }
      />
    );
  const add = async () => {
    await during(async () => {
      for (const m of meet.filter((x) => picked.has(String(x.app.id)))) {
        try {
          await call_engine('rival.add', { product: product.id, app: m.app.id });
        } catch {
          // A failure skips that app.
        }
      }
      refresh_now(['library', 'sides']);
      setPicked(new Set());
    });
  };
  return (
    <section className="r-who">
      <h2 className="t-h4">Who do you compete with?</h2>
      <p className="a-muted">These apps show up for the most of your keywords. Pick the ones that matter.</p>
      <ul className="r-list">
        {meet.map((m) => {
          const key = String(m.app.id);
          return (
            <li key={key} className="r-similar__app">
              <Checkbox
                checked={picked.has(key)}
                hideLabel
                label={m.app.name}
                onChange={(on) => {
                  const next = new Set(picked);
                  if (on) next.add(key);
                  else next.delete(key);
                  setPicked(next);
                }}
              />
              <AppIcon app={m.app} size={40} />
              <div>
                <div>{m.app.name}</div>
                <div className="a-muted">
                  {m.app.developer}
                  {typeof m.ratings === 'number' ? ` · ${fmt.n(m.ratings)} ratings` : ''}
                </div>
                <div className="a-muted">In the top 10 for {m.keywords} of your keywords</div>
              </div>
            </li>
          );
        })}
      </ul>
      {picked.size ? (
        <div className="r-picked" role="toolbar" aria-label="Picked apps">
          <span>{plural(picked.size, 'app')} picked</span>
          <Button kind="main" icon="plus" loading={busy} onClick={() => void add()}>
            Add as {picked.size === 1 ? 'a competitor' : 'competitors'}
          </Button>
        </div>
      ) : null}
    </section>
  );
}

