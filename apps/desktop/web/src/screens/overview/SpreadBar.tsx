import type { Product } from '../../frame/answer_schemas';
import { useNavigate } from '../../frame/context';
import { AppIcon } from '../../parts/small';
import { plural } from '../../kit/fmt';
import { product_picture, spread_label, spread_segments, type SpreadRow } from './overview_model';

// One app's rank spread: how many of its keywords are first, in the top 10, ranked or out.
export function SpreadBar({ row, product }: { row: SpreadRow; product: Product }) {
  const navigate = useNavigate();
  return (
    <button type="button" className="s-spread" onClick={() => navigate(`/app/${product.id}/keywords`)}>
      <span className="s-spread__title">
        <AppIcon app={product_picture(product)} size={32} />
        <span>
          <b>{product.name}</b>
          <span className="s-soft">{`${plural(row.keywords, 'keyword')}, ${plural(row.countries, 'country', 'countries')}`}</span>
        </span>
      </span>
      <span className="s-spread__bar" role="img" aria-label={spread_label(row)}>
        {spread_segments(row).map((s) => (
          <span key={s.key} className={`s-spread__seg s-spread__seg--${s.key}`} style={{ flexGrow: s.share }} title={String(s.value)} />
        ))}
      </span>
    </button>
  );
}

export function SpreadLegend() {
  const items = [
    ['first', 'Number 1'],
    ['top', 'Top 10'],
    ['ranked', 'Ranked'],
    ['out', 'Not in results'],
  ];
  return (
    <div className="s-legend">
      {items.map(([k, t]) => (
        <span key={k}>
          <span className={`s-legend__swatch s-spread__seg--${k}`} />
          {t}
        </span>
      ))}
    </div>
  );
}
