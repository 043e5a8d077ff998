import type { Product } from '../../frame/answer_schemas';
import { useNavigate } from '../../frame/context';
import { AppIcon, CountryLabel } from '../../parts/small';
import { chart_rows, type ChartSpot } from './overview_model';

// The apps' places in today's store top charts.
export function ChartSpots({ rows, app, apps }: { rows: ChartSpot[]; app: string; apps: Product[] }) {
  const navigate = useNavigate();
  const shown = chart_rows(rows, app);
  if (shown.length === 0) return null;
  return (
    <section className="s-spots" aria-label="Store charts">
      <div className="s-spots__head">
        <h2 className="t-h5">Store charts</h2>
        <span>Top free</span>
        <span>Top grossing</span>
      </div>
      {shown.map((r) => {
        const p = apps.find((a) => String(a.id) === String(r.productId));
        return (
          <button key={`${r.productId}-${r.country}`} type="button" className="s-spots__row" onClick={() => navigate(`/app/${r.productId}/charts`)}>
            <span className="s-spots__app">
              <AppIcon app={p?.ios ?? null} size={18} />
              <CountryLabel code={r.country} />
            </span>
            <span className="s-num">{r.free ?? r.paid ?? '–'}</span>
            <span className="s-num">{r.grossing ?? '–'}</span>
          </button>
        );
      })}
    </section>
  );
}
