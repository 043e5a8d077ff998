// The Ratings tab: totals, new ratings a day, the star spread and each country's average, the
// product against its competitors, and with both stores chosen the two stores side by side.
import { useState, type ReactNode } from 'react';
import type { Id } from '../../../frame/types';
import type { Product, StoreApp } from '../../../frame/answer_schemas';
import { useCountries, useNavigate, useProductView } from '../../../frame/context';
import { useEngineQuery } from '../../../frame/query';
import { Select } from '../../../kit/Select';
import { BarChart, Sparkline } from '../../../kit/charts';
import { Bar, ColumnHeads, EmptyState, Flag } from '../../../kit/small';
import { fmt } from '../../../kit/fmt';
import { ProductPage } from '../../../parts/ProductPage';
import { AppIcon, LoadError, TableSkeleton } from '../../../parts/small';
import { SPAN_RANGES } from '../../overview/time_ranges';
import { StarSpread } from './StarSpread';
import {
  against_entries,
  average_text,
  count_text,
  gained_text,
  known_days,
  new_rating_labels,
  rating_difference,
  ratings_where,
  type AppRatings,
} from '../charts/chart_rules';
import './ratings.css';

function useRatings(product: Product, app: StoreApp | null | undefined, days: number) {
  return useEngineQuery('app.ratings', { app: app?.id ?? null, countries: product.countries, days }, { enabled: !!app, keepPrevious: true });
}

function NewPerDay({ answer, height, none }: { answer: AppRatings; height: number; none: string }) {
  const values = answer.newPerDay ?? [];
  if (known_days(values) === 0) return <p className="r-none">{none}</p>;
  return <BarChart label="New ratings a day" values={values} labels={new_rating_labels(answer.from, values.length)} height={height} highlight={values.length - 1} format={(v) => fmt.n(v)} />;
}

function CountryName({ code }: { code: string }) {
  const countries = useCountries();
  return (
    <span className="r-country">
      <Flag code={code} />
      {countries.name(code)}
    </span>
  );
}

function CountryCell({ code }: { code: string }) {
  return (
    <td>
      <CountryName code={code} />
    </td>
  );
}

export function RatingsOneStore({ product, app, days }: { product: Product; app: StoreApp; days: number }) {
  const countries = useCountries();
  const answer = useRatings(product, app, days);
  if (answer.error && !answer.data) return <LoadError error={answer.error} again={() => void answer.refetch()} />;
  if (!answer.data) return <TableSkeleton label="Loading ratings" rows={5} />;
  const data = answer.data;
  const store = app.store === 'play' ? 'play' : 'ios';
  return (
    <div className="r-tab">
      <div className="r-top">
        <div className="r-total">
          <b>{fmt.n(data.total ?? 0)}</b> {ratings_where(store, product.countries, countries.name)}
        </div>
      </div>
      <section className="r-block">
        <h2 className="t-h5">New ratings a day</h2>
        <NewPerDay answer={data} height={170} none="Two checks on two days are needed to count new ratings." />
      </section>
      {data.stars ? (
        <section className="r-block r-block--narrow">
          <StarSpread stars={data.stars} />
        </section>
      ) : null}
      <table className="r-table">
        <ColumnHeads columns={['Country', 'Average', 'Ratings', `New, ${days} days`, `Average over ${days} days`]} />
        <tbody>
          {data.countries.map((c) => {
            const trend = (c.trend ?? []).filter((v): v is number => typeof v === 'number');
            return (
              <tr key={c.country}>
                <CountryCell code={c.country} />
                <td>{average_text(c.average)}</td>
                <td>{typeof c.count === 'number' && c.count > 0 ? fmt.n(c.count) : 'None yet'}</td>
                <td>{gained_text(c.gained)}</td>
                <td>{trend.length > 1 ? <Sparkline values={trend} width={200} invert={false} label={`Average over ${days} days`} /> : <span className="r-muted">History starts today</span>}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export function RatingsAgainst({ product, app }: { product: Product; app: StoreApp }) {
  const view = useProductView(product);
  const navigate = useNavigate();
  const sides = useEngineQuery('sides', { product: product.id, country: view.country });
  const store = app.store === 'play' ? 'play' : 'ios';
  const name = (rivalId: Id | null, a: StoreApp) => (rivalId === null ? product.name : (product.rivals.find((r) => String(r.id) === String(rivalId))?.name ?? a.name));
  const rows = against_entries(sides.data ?? [], store, name);
  return (
    <div className="r-against">
      <h2 className="t-h5">Against competitors</h2>
      <CountryName code={view.country} />
      {sides.data && rows.length < 2 ? <p className="r-muted">Competitors show here once their store page is read.</p> : null}
      {rows.length >= 2 ? (
        <ul className="r-against__list">
          {rows.map((r) => {
            const own = r.rivalId === null;
            const inner = (
              <>
                <AppIcon app={r.app} size={30} />
                <span className="r-against__text">
                  <span className="r-against__name">{r.name}</span>
                  <span className="r-muted">{`${average_text(r.average)} average`}</span>
                  <Bar value={r.share} height={5} brand={own} />
                </span>
                <span className="r-against__count">{fmt.n(r.count)}</span>
              </>
            );
            return (
              <li key={`${String(r.rivalId)}-${String(r.app.id)}`}>
                {own ? (
                  <div className="r-against__row r-against__row--own">{inner}</div>
                ) : (
                  <button type="button" className="r-against__row" onClick={() => navigate(`/app/${product.id}/rival/${r.rivalId}?tab=ratings`)}>
                    {inner}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}

function RatingsBothStores({ product, days }: { product: Product; days: number }) {
  const view = useProductView(product);
  const countries = useCountries();
  const ios = useRatings(product, product.ios, days);
  const play = useRatings(product, product.play, days);
  if (!ios.data || !play.data) {
    const error = ios.error ?? play.error;
    if (error) return <LoadError error={error} again={() => void (ios.refetch(), play.refetch())} />;
    return <EmptyState icon="star" title="Reading the ratings" />;
  }
  const a = ios.data;
  const g = play.data;
  const here = (r: AppRatings) => r.countries.find((c) => c.country === view.country)?.average ?? null;
  const name = countries.name(view.country);
  return (
    <div className="r-tab">
      <div className="r-halves">
        <section className="r-half">
          <h2 className="t-h4">App Store</h2>
          <p>
            <b>{average_text(here(a))}</b> {`average, ${name}`}
          </p>
          <p>
            <b>{fmt.n(a.total ?? 0)}</b> {ratings_where('ios', product.countries, countries.name)}
          </p>
          <h3 className="t-h5">New ratings a day</h3>
          <NewPerDay answer={a} height={140} none="Needs two days of checks." />
        </section>
        <section className="r-half">
          <h2 className="t-h4">Google Play</h2>
          <p>
            <b>{average_text(here(g))}</b> {`average, ${name}`}
          </p>
          <p>
            <b>{fmt.n(g.total ?? 0)}</b> ratings in the whole world
          </p>
          {g.stars ? (
            <>
              <h3 className="t-h5">By stars</h3>
              <StarSpread stars={g.stars} />
            </>
          ) : null}
        </section>
      </div>
      <table className="r-table">
        <ColumnHeads columns={['Country', 'App Store average', 'Ratings', 'Google Play average', 'Against the App Store']} />
        <tbody>
          {a.countries.map((c) => {
            const other = g.countries.find((x) => x.country === c.country)?.average ?? null;
            return (
              <tr key={c.country}>
                <CountryCell code={c.country} />
                <td>{average_text(c.average)}</td>
                <td>{count_text(c.count)}</td>
                <td>{average_text(other)}</td>
                <td>{rating_difference(other, c.average)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p className="r-muted">Google gives the average per country, but one count for the whole world.</p>
    </div>
  );
}

export function RatingsTab({ product }: { product: Product }) {
  const view = useProductView(product);
  const [span, setSpan] = useState('30');
  const days = Number(span);
  const app = (view.stores.includes('ios') && product.ios ? product.ios : product.play) ?? product.ios;
  const both = view.stores.length === 2 && !!product.ios && !!product.play;
  let body: ReactNode = null;
  if (app) body = both ? <RatingsBothStores product={product} days={days} /> : <RatingsOneStore key={String(app.id)} product={product} app={app} days={days} />;
  const right = app ? <Select label="How far back" value={span} options={SPAN_RANGES.map((r) => ({ value: r.value, label: r.label }))} onChange={setSpan} width={200} /> : undefined;
  return (
    <ProductPage product={product} tab="ratings" noCountry right={right} aside={app && !both ? <RatingsAgainst product={product} app={app} /> : undefined} asideLabel="Against competitors">
      {body}
    </ProductPage>
  );
}
