import { useState } from 'react';
import type { Product } from '../../frame/answer_schemas';
import { useNavigate } from '../../frame/context';
import { AppIcon, CountryLabel } from '../../parts/small';
import { ChangeBadge } from '../../kit/small';
import { Sparkline } from '../../kit/charts';
import { Icon } from '../../kit/Icon';
import { move_rows, product_picture, type KeywordMove } from './overview_model';

// One group of rank moves; shut it shows six rows, with a button for the rest.
export function MoveList({ title, rows, apps, brand, gone, head }: { title: string; rows: KeywordMove[]; apps: Product[]; brand?: boolean; gone?: boolean; head?: boolean }) {
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  if (rows.length === 0) return null;
  const { shown, more } = move_rows(rows, open);
  return (
    <section className={'s-moves' + (brand ? ' s-moves--brand' : '')} aria-label={title}>
      <div className={'s-moves__head' + (head ? ' s-moves__head--soft' : '')}>
        <h2 className="t-h5">
          {title} <small className="s-moves__count">{rows.length}</small>
        </h2>
        <span />
        <span>Country</span>
        <span>Before</span>
        <span>Now</span>
        <span />
        <span>30 days</span>
      </div>
      {shown.map((m) => {
        const p = apps.find((a) => String(a.id) === String(m.productId));
        return (
          <button key={String(m.trackedId)} type="button" className="s-moves__row" onClick={() => navigate(`/app/${m.productId}/keyword/${m.queryId}`)}>
            <span className="s-moves__word">
              <AppIcon app={product_picture(p)} size={24} />
              <b title={m.text}>{m.text}</b>
              <span className="s-soft" title={p?.name}>
                {p?.name ?? ''}
              </span>
            </span>
            <CountryLabel code={m.country} />
            <span className="s-num">{m.before ?? '–'}</span>
            <span className="s-num">{m.now != null ? <b>{m.now}</b> : '–'}</span>
            <span>{gone ? 'Gone' : m.change === null ? <span className="a-badge a-badge--brand">New</span> : <ChangeBadge value={m.change} />}</span>
            <Sparkline values={m.trend.map((v) => (v === 0 ? NaN : v))} width={200} brand={brand} label={`${m.text}, last 30 days`} />
          </button>
        );
      })}
      {more ? (
        <button type="button" className="s-moves__more" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {more} <Icon name="caret-down" size={12} className={open ? 's-turned' : undefined} />
        </button>
      ) : null}
    </section>
  );
}
