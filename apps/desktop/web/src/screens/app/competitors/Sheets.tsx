// The comparison sheets of the Competitors tab: one column per app, one row per fact.
import type { ReactNode } from 'react';
import type { Product } from '../../../frame/answer_schemas';
import { useCountries, useNavigate } from '../../../frame/context';
import { useEngineQuery } from '../../../frame/query';
import { short_app_label } from '../../../frame/helpers';
import { open_dialog } from '../../../frame/dialog_store';
import { Button } from '../../../kit/Button';
import { Icon } from '../../../kit/Icon';
import { Bar } from '../../../kit/small';
import { fmt, plural } from '../../../kit/fmt';
import { store_length } from '../../../kit/text_units';
import { AppIcon } from '../../../parts/small';
import { SuggestedAtCell } from '../keywords/KeywordCells';
import { average_text, count_text, rating_difference } from '../charts/chart_rules';
import { PAGE_LIMITS, megabytes_text, name_words, price_text, short_date, type AppInfo } from '../store_page/page_rules';
import { entry_apps, entry_link, side_name, type ChartSpot, type Side } from './rival_rules';

type Row = { group: string } | { title: string; note?: string; cells: ReactNode[] };

const dash = (v: ReactNode) => (v === null || v === undefined || v === '' ? '–' : v);

export function SideSheet({ product, sides, rows, label }: { product: Product; sides: Side[]; rows: Row[]; label: string }) {
  const navigate = useNavigate();
  return (
    <div className="r-sheet-wrap">
      <table className="r-table r-sheet" aria-label={label} style={{ minWidth: 176 + 200 * sides.length }}>
        <thead>
          <tr>
            <th />
            {sides.map((s) => {
              const info = (s.page ?? s.play)?.info;
              return (
                <th key={String(s.rivalId ?? 'me')} className={s.rivalId === null ? 'r-own' : undefined}>
                  <button type="button" className="r-app r-link" onClick={() => navigate(entry_link(product, s))}>
                    <AppIcon app={{ icon: info?.icon ?? s.app.icon, name: s.app.name }} size={30} />
                    <span>
                      <span>{side_name(s, product, short_app_label)}</span>
                      <span className="a-muted r-dev">{info?.developer ?? s.app.developer}</span>
                    </span>
                  </button>
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) =>
            'group' in r ? (
              <tr key={i} className="r-group">
                <th colSpan={sides.length + 1}>{r.group}</th>
              </tr>
            ) : (
              <tr key={i}>
                <th scope="row">
                  {r.title}
                  {r.note ? <div className="a-muted r-note">{r.note}</div> : null}
                </th>
                {r.cells.map((c, j) => (
                  <td key={j}>{dash(c)}</td>
                ))}
              </tr>
            ),
          )}
        </tbody>
      </table>
    </div>
  );
}

const info_of = (s: Side, store: 'ios' | 'play'): AppInfo | undefined => (store === 'ios' ? s.page : s.play)?.info;

function Measured({ text, limit }: { text: string | null | undefined; limit: number }) {
  if (!text) return null;
  const n = store_length(text);
  return (
    <span className="r-measured">
      <span className="r-clamp">{text}</span>
      <span className={n > limit ? 'r-over' : 'a-muted'}>
        {fmt.n(n)} of {fmt.n(limit)}
      </span>
    </span>
  );
}

export function StoreTextSheet({ product, sides, store }: { product: Product; sides: Side[]; store: 'ios' | 'play' }) {
  const limits = PAGE_LIMITS[store];
  const infos = sides.map((s) => info_of(s, store));
  const mine = new Set(name_words(infos[0]));
  const rows: Row[] = [
    { title: 'Name', note: `${limits.name} characters`, cells: infos.map((i) => <Measured text={i?.name} limit={limits.name} />) },
    {
      title: store === 'ios' ? 'Subtitle' : 'Short description',
      note: `${limits.subtitle} characters`,
      cells: infos.map((i) => <Measured text={i?.subtitle} limit={limits.subtitle} />),
    },
    {
      title: 'Words used',
      note: `In name and ${store === 'ios' ? 'subtitle' : 'short description'}. Dark: you do not use it`,
      cells: infos.map((i, k) => {
        const words = name_words(i);
        if (!i || words.length === 0) return null;
        return (
          <span className="r-words">
            {words.map((w) => (
              <span key={w} className={'a-tag' + (k > 0 && !mine.has(w) ? ' r-dark' : '')}>
                {w}
              </span>
            ))}
          </span>
        );
      }),
    },
    { title: 'Description', note: 'First lines', cells: infos.map((i) => <Measured text={i?.description} limit={limits.description} />) },
    {
      title: 'What’s new',
      note: 'Latest version',
      cells: infos.map((i) =>
        i?.whatsNew ? (
          <span className="r-measured">
            <span className="r-clamp">{i.whatsNew}</span>
            {i.version ? <span className="a-muted">Version {i.version}</span> : null}
          </span>
        ) : null,
      ),
    },
  ];
  return (
    <>
      <SideSheet product={product} sides={sides} rows={rows} label="Store text" />
      {store === 'ios' ? (
        <p className="r-lock">
          <Icon name="lock-simple" size={14} /> <b>Keyword field</b> Apple keeps this private for every app. Discover shows the keywords each competitor ranks for instead.
        </p>
      ) : null}
    </>
  );
}

export function NumbersSheet({ product, sides, store, country }: { product: Product; sides: Side[]; store: 'ios' | 'play'; country: string }) {
  const brands = useEngineQuery('suggest.brands', { product: product.id, country }, { enabled: store === 'ios' });
  const infos = sides.map((s) => info_of(s, store));
  const cells = (f: (i: AppInfo | undefined, s: Side, k: number) => ReactNode) => infos.map((i, k) => f(i, sides[k], k));
  const brandOf = (s: Side) => (brands.data ?? []).find((b) => (s.rivalId === null ? b.own : b.rivalId !== null && String(b.rivalId) === String(s.rivalId)));
  const rows: Row[] = [];
  if (store === 'ios') {
    rows.push({ group: 'Suggestions' });
    rows.push({
      title: 'Name suggested at',
      cells: cells((_, s) => {
        const b = brandOf(s);
        return b ? (
          <span title={`“${b.name}”`}>
            <SuggestedAtCell s={b.at === null ? null : b.suggested} />
          </span>
        ) : null;
      }),
    });
  }
  rows.push({ group: 'Ratings' });
  rows.push({ title: 'Average', cells: cells((i) => (i && typeof i.rating === 'number' && i.ratings ? i.rating.toFixed(2) : null)) });
  rows.push({ title: 'Ratings', cells: cells((i) => (typeof i?.ratings === 'number' ? fmt.n(i.ratings) : null)) });
  rows.push({ title: 'New in 30 days', cells: cells((_, s) => (typeof s.ratingsMonth === 'number' ? `+${fmt.n(s.ratingsMonth)}` : 'Counted from tomorrow')) });
  rows.push({ title: 'Ratings per year', cells: cells((_, s) => (typeof s.ratingsYear === 'number' ? fmt.n(s.ratingsYear) : null)) });
  if (store === 'play') rows.push({ title: 'Installs', cells: cells((i) => (i?.installs === null || i?.installs === undefined ? null : typeof i.installs === 'number' ? fmt.n(i.installs) : i.installs)) });
  rows.push({ group: 'Versions' });
  rows.push({ title: 'Version', cells: cells((i) => i?.version) });
  rows.push({ title: 'Updated', cells: cells((i) => short_date(i?.updated)) });
  rows.push({ title: 'On the store since', cells: cells((i) => short_date(i?.released)) });
  rows.push({ title: 'Releases we saw', cells: cells((_, s) => (s.watchedDays > 1 ? `${s.releases} in ${s.watchedDays} days` : 'Watched since today')) });
  rows.push({ group: 'Store page' });
  rows.push({ title: 'Price', cells: cells((i) => (i ? price_text(i.price) : null)) });
  rows.push({ title: 'In-app purchases', cells: cells((i) => (i?.iap === true ? 'Yes' : i?.iap === false ? 'No' : null)) });
  rows.push({ title: 'Category', cells: cells((i) => i?.categories?.[0]?.name) });
  rows.push({ title: 'Second category', cells: cells((i) => i?.categories?.[1]?.name) });
  if (store === 'ios') rows.push({ title: 'Languages', cells: cells((i) => (i?.languages?.length ? String(i.languages.length) : null)) });
  rows.push({ title: 'Screenshots, phone', cells: cells((i) => (i ? String(i.screenshots?.length ?? 0) : null)) });
  if (store === 'ios') rows.push({ title: 'Screenshots, iPad', cells: cells((i) => (i ? String(i.ipadScreenshots?.length ?? 0) : null)) });
  rows.push({ group: 'Your keywords' });
  rows.push({ title: 'In the results with you', cells: cells((_, s) => (s.rivalId === null ? '' : plural(s.shared, 'keyword'))) });
  rows.push({ title: 'Ahead of you', cells: cells((_, s) => (s.rivalId === null ? '' : String(s.ahead))) });
  rows.push({ group: 'App' });
  rows.push({ title: 'Size', cells: cells((i) => megabytes_text(i?.sizeBytes)) });
  rows.push({ title: store === 'ios' ? 'Needs iOS' : 'Needs Android', cells: cells((i) => i?.minOs) });
  rows.push({ title: 'Age rating', cells: cells((i) => i?.age) });
  return <SideSheet product={product} sides={sides} rows={rows} label="Numbers" />;
}

export function BothStoresNumbers({ product, sides }: { product: Product; sides: Side[] }) {
  const navigate = useNavigate();
  return (
    <div className="r-sheet-wrap">
      <table className="r-table" aria-label="Both stores">
        <thead>
          <tr>
            <th rowSpan={2}>App</th>
            <th colSpan={3}>App Store</th>
            <th colSpan={4}>Google Play</th>
            <th>Average</th>
          </tr>
          <tr>
            <th>Average</th>
            <th>Ratings</th>
            <th>Updated</th>
            <th>Average</th>
            <th>Ratings</th>
            <th>Installs</th>
            <th>Updated</th>
            <th>Google Play against the App Store</th>
          </tr>
        </thead>
        <tbody>
          {sides.map((s) => {
            const ios = s.page?.info;
            const play = s.play?.info;
            const apps = entry_apps(product, s);
            const name = side_name(s, product, short_app_label);
            return (
              <tr key={String(s.rivalId ?? 'me')} className={s.rivalId === null ? 'r-own' : undefined}>
                <td>
                  <button type="button" className="r-app r-link" onClick={() => navigate(entry_link(product, s))}>
                    <AppIcon app={s.app} size={20} /> {name}
                  </button>
                </td>
                <td>{ios ? average_text(ios.ratings ? ios.rating : null) : '–'}</td>
                <td>{count_text(ios?.ratings)}</td>
                <td>{dash(short_date(ios?.updated))}</td>
                {play ? (
                  <>
                    <td>{average_text(play.ratings ? play.rating : null)}</td>
                    <td>{count_text(play.ratings)}</td>
                    <td>{dash(typeof play.installs === 'number' ? fmt.n(play.installs) : play.installs)}</td>
                    <td>{dash(short_date(play.updated))}</td>
                  </>
                ) : (
                  <td colSpan={4} className="a-muted">
                    {apps.play ? (
                      'Google Play has no page for it in this country, or it is being read'
                    ) : (
                      <>
                        No Android app added yet{' '}
                        <Button
                          size="sm"
                          kind="ghost"
                          onClick={() =>
                            s.rivalId === null ? open_dialog({ what: 'link-app', product: product.id, store: 'play' }) : open_dialog({ what: 'add-rival', product: product.id, link: s.rivalId })
                          }
                        >
                          Add its link
                        </Button>
                      </>
                    )}
                  </td>
                )}
                <td>{rating_difference(play?.ratings ? play.rating : null, ios?.ratings ? ios.rating : null)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <h3 className="t-h5">What they write under the name</h3>
      <table className="r-table" aria-label="What they write under the name">
        <thead>
          <tr>
            <th>App</th>
            <th>Subtitle, 30 characters</th>
            <th>Short description, 80 characters</th>
          </tr>
        </thead>
        <tbody>
          {sides.map((s) => (
            <tr key={String(s.rivalId ?? 'me')} className={s.rivalId === null ? 'r-own' : undefined}>
              <td>{side_name(s, product, short_app_label)}</td>
              <td>{dash(s.page?.info.subtitle)}</td>
              <td>{dash(s.play?.info.subtitle)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function chart_place(c: ChartSpot | undefined, kind: 'free' | 'grossing'): string {
  if (!c) return 'None';
  const v = kind === 'free' ? c.free ?? c.paid : c.grossing;
  if (typeof v === 'number') return `#${v}`;
  return c.checked ? 'Not in the top 100' : 'Waiting';
}

export function CategoriesSheet({ product, sides, country }: { product: Product; sides: Side[]; country: string }) {
  const countries = useCountries();
  const positions = Math.max(1, ...sides.map((s) => s.charts.length));
  const games = sides.some((s) => s.charts[0]?.name === 'Games');
  const rows: Row[] = [{ group: 'App Store' }];
  for (let k = 0; k < positions; k++)
    rows.push({
      title: k === 0 ? 'Category' : games ? 'Sub-category' : 'Second category',
      note: 'Top free and Top grossing',
      cells: sides.map((s) => {
        const c = s.charts[k];
        if (!c) return 'None';
        return (
          <span className="r-measured">
            <span>{c.name}</span>
            <span className="a-muted">
              {chart_place(c, 'free')} · {chart_place(c, 'grossing')}
            </span>
          </span>
        );
      }),
    });
  rows.push({ group: 'Google Play' });
  const noPlay = (s: Side) => {
    if (entry_apps(product, s).play) return <span className="a-muted">Being read, or not in this country</span>;
    return (
      <Button size="sm" kind="ghost" icon="link" onClick={() => (s.rivalId === null ? open_dialog({ what: 'link-app', product: product.id, store: 'play' }) : open_dialog({ what: 'add-rival', product: product.id, link: s.rivalId }))}>
        Add its Google Play link
      </Button>
    );
  };
  rows.push({ title: 'Category', cells: sides.map((s) => (s.play ? dash(s.play.info.categories?.[0]?.name) : noPlay(s))) });
  rows.push({
    title: 'Store tags',
    note: 'Google shows them mostly on game pages',
    cells: sides.map((s) => (s.play ? (s.play.info.tags?.length ? s.play.info.tags.join(', ') : 'None shown') : noPlay(s))),
  });
  // The sizes of the top 100s the apps are in, smallest median first.
  const charts = new Map<string, ChartSpot>();
  for (const s of sides) for (const c of s.charts) if (typeof c.median === 'number' && !charts.has(c.category)) charts.set(c.category, c);
  const sized = [...charts.values()].sort((a, b) => (a.median as number) - (b.median as number));
  const largest = Math.max(1, ...sized.map((c) => c.median as number));
  return (
    <>
      <SideSheet product={product} sides={sides} rows={rows} label="Categories" />
      {sized.length ? (
        <section className="r-sizes">
          <h3 className="t-h5">How big the apps in each top 100 are</h3>
          <p className="a-muted">Ratings of the middle app in top free, {countries.name(country)}</p>
          <ul className="r-list">
            {sized.map((c) => {
              const inside = sides.filter((s) => s.charts.some((x) => x.category === c.category && (typeof x.free === 'number' || typeof x.paid === 'number')));
              return (
                <li key={c.category} className="r-size">
                  <span>{c.name}</span>
                  <Bar value={(c.median as number) / largest} width={160} />
                  <span>{fmt.n(c.median as number)}</span>
                  {inside.length ? (
                    <span className="r-app">
                      {inside.map((s) => (
                        <AppIcon key={String(s.rivalId ?? 'me')} app={s.app} size={18} />
                      ))}{' '}
                      in this top 100
                    </span>
                  ) : (
                    <span className="a-muted">None of you is in this top 100</span>
                  )}
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
    </>
  );
}
