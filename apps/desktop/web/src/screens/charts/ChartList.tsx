import { useState } from 'react';
import { useLibrary } from '../../frame/context';
import { AppIcon } from '../../parts/small';
import { AppHoverCard } from '../../parts/AppHoverCard';
import { EmptyState, Loader } from '../../kit/small';
import { fmt } from '../../kit/fmt';
import { AddAsCompetitor } from './AddAsCompetitor';
import { CHART_ROWS_SHUT, own_apps, own_heading, own_of, type ChartSnapshot } from './charts_model';

export function ChartList({ title, snapshot, waiting }: { title: string; snapshot: ChartSnapshot | null; waiting: boolean }) {
  const { products } = useLibrary();
  const [all, setAll] = useState(false);
  const own = own_apps(products);
  const heading = snapshot ? own_heading(snapshot, own) : null;
  const rows = snapshot ? (all ? snapshot.apps.slice(0, 100) : snapshot.apps.slice(0, CHART_ROWS_SHUT)) : [];
  return (
    <section className="s-chart" aria-label={title}>
      <h2 className="t-h5">{title}</h2>
      {heading ? <b className="s-brand">{heading}</b> : null}
      {snapshot ? (
        <ol className="s-chart__list">
          {rows.map((e) => {
            const mine = own_of(own, e.app);
            return (
              <li key={String(e.app.id)} className={'s-chart__row' + (mine ? ' s-mine' : '')}>
                <span className="s-num s-soft">{e.rank}</span>
                <AppHoverCard app={e.app} product={mine?.product ?? products[0]}>
                  <span className="s-line">
                    <AppIcon app={e.app} size={32} />
                    <span>
                      <b>{e.app.name}</b>
                      <br />
                      <small className="s-soft">{e.app.developer}</small>
                    </span>
                  </span>
                </AppHoverCard>
                {mine ? null : <AddAsCompetitor app={e.app} />}
              </li>
            );
          })}
        </ol>
      ) : waiting ? (
        <Loader size={22} />
      ) : (
        <EmptyState icon="list-numbers" title="Apple returned no list" text="Some categories have none in small countries." />
      )}
      {snapshot && snapshot.apps.length > CHART_ROWS_SHUT && !all ? (
        <button type="button" className="s-moves__more" onClick={() => setAll(true)}>
          {`Show all ${snapshot.apps.length}`}
        </button>
      ) : null}
      {snapshot?.median != null ? <p className="s-soft">{`The middle app has ${fmt.n(snapshot.median)} ratings.`}</p> : null}
    </section>
  );
}
