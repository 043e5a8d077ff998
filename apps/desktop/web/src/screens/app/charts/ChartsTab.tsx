// The Charts tab: the product's App Store app in the top charts of its category, today and over
// time in the shown country, in every country of the product, and the apps around it.
import type { ReactNode } from 'react';
import type { Product, StoreApp } from '../../../frame/answer_schemas';
import { useCountries } from '../../../frame/context';
import { ChangeBadge, ColumnHeads, EmptyState, Flag } from '../../../kit/small';
import { LineChart } from '../../../kit/charts';
import { ProductPage } from '../../../parts/ProductPage';
import { AppIcon, LoadError } from '../../../parts/small';
import { AppHoverCard } from '../../../parts/AppHoverCard';
import { useAppCharts } from './use_app_charts';
import { any_place, around_heading, chart_lines, chart_status, day_labels, place_text, type AppCharts, type ShownLine } from './chart_rules';
import './charts.css';

export function LineTotals({ lines }: { lines: ShownLine[] }) {
  return (
    <span className="ch-totals">
      {lines.map((l) => (
        <span key={l.kind} className="ch-total">
          <span className="ch-total__dot" style={{ background: l.colour }} />
          <b>{place_text(l.now)}</b>
          <span>{l.label}</span>
        </span>
      ))}
    </span>
  );
}

export function PlaceChart({ answer, lines, height, label, markers }: { answer: AppCharts; lines: ShownLine[]; height: number; label: string; markers?: { index: number; label: string }[] }) {
  const n = Math.max(0, ...lines.map((l) => l.values.length));
  return (
    <LineChart
      label={label}
      height={height}
      invert
      area={false}
      axis="right"
      min={1}
      labels={day_labels(answer.from, n)}
      series={lines.map((l) => ({ id: l.kind, label: l.label, values: l.values, main: l.main, colour: l.colour }))}
      markers={markers}
    />
  );
}

export function AroundList({ answer, app, own, product }: { answer: AppCharts; app: StoreApp; own: boolean; product: Product }) {
  const around = answer.around ?? [];
  if (around.length === 0)
    return (
      <div className="ch-around">
        <h2 className="t-h5">No place in this chart</h2>
        <p className="ch-muted">When it enters the top 100, the apps above and below show here.</p>
      </div>
    );
  return (
    <div className="ch-around">
      <h2 className="t-h5">{around_heading(own, answer.paidApp)}</h2>
      <ol className="ch-around__list">
        {around.map((a) => (
          <li key={`${a.rank}-${String(a.app.id)}`} className={String(a.app.id) === String(app.id) ? 'ch-around--own' : undefined}>
            <AppHoverCard app={a.app} product={product}>
              <span className="ch-around__row">
                <span className="ch-around__place">{a.rank}</span>
                <AppIcon app={a.app} size={26} />
                <span className="ch-around__name">
                  <span>{a.app.name}</span>
                  <span className="ch-muted">{a.app.developer ?? ''}</span>
                </span>
              </span>
            </AppHoverCard>
          </li>
        ))}
      </ol>
    </div>
  );
}

export function ChartsTab({ product }: { product: Product }) {
  const app = product.ios;
  const charts = useAppCharts(product, app);
  const countries = useCountries();
  const answer = charts.answer;
  let body: ReactNode = null;
  let aside: ReactNode;
  if (!app) body = <EmptyState icon="list-numbers" title="No App Store page" text="The top charts are read for App Store apps." />;
  else if (answer.error && answer.data === undefined) body = <LoadError error={answer.error} again={() => void answer.refetch()} />;
  else if (answer.data === null) body = <EmptyState icon="storefront" title="The store page is being read" text="Its category decides which charts are followed." />;
  else if (answer.data) {
    const data = answer.data;
    const lines = chart_lines(data);
    const name = countries.name(charts.country);
    aside = <AroundList answer={data} app={app} own product={product} />;
    const checked = lines.some((l) => l.checked);
    body = (
      <div className="ch-tab">
        <div className="ch-head">
          <span className="ch-head__country">
            <Flag code={charts.country} height={16} />
            {name}
          </span>
          <LineTotals lines={lines} />
        </div>
        {any_place(lines) ? (
          <PlaceChart answer={data} lines={lines} height={340} label={`Place in ${data.categoryName}`} />
        ) : (
          <p className="ch-none">
            {checked ? `Not in the top 100 of ${data.categoryName} in ${name}. Apple shows the first 100 places.` : 'Read once a day. The line starts after the first time.'}
          </p>
        )}
        <table className="ch-table">
          <ColumnHeads columns={['Country', data.paidApp ? 'Top paid' : 'Top free', 'Top grossing', <span className="a-visually-hidden">Status</span>]} />
          <tbody>
            {data.countries.map((c) => {
              const main = data.paidApp ? c.paid : c.free;
              const change = data.paidApp ? c.paidChange : c.freeChange;
              return (
                <tr key={c.country} className={c.country === charts.country ? 'ch-table--on' : undefined} aria-current={c.country === charts.country ? 'true' : undefined}>
                  <td>
                    <button type="button" className="ch-country" onClick={() => charts.setCountry(c.country)}>
                      <Flag code={c.country} />
                      {countries.name(c.country)}
                    </button>
                  </td>
                  <td>
                    <Place value={main} change={change} />
                  </td>
                  <td>
                    <Place value={c.grossing} change={c.grossingChange} />
                  </td>
                  <td className="ch-muted">{chart_status(c)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    );
  }
  return (
    <ProductPage product={product} tab="charts" noCountry right={app ? charts.controls : undefined} aside={aside} asideLabel="Around you">
      {body}
    </ProductPage>
  );
}

function Place({ value, change }: { value: number | null | undefined; change?: number | null }) {
  const text = place_text(value);
  if (text === '–') return <span className="ch-muted">–</span>;
  return (
    <span className="ch-place">
      <b>{text}</b>
      <ChangeBadge value={change} />
    </span>
  );
}
