import { useLibrary } from '../../frame/context';
import { AppIcon } from '../../parts/small';
import { AppHoverCard } from '../../parts/AppHoverCard';
import { EmptyState, Loader } from '../../kit/small';
import { fmt } from '../../kit/fmt';
import { day_at_noon } from '../overview/overview_model';
import { AddAsCompetitor } from './AddAsCompetitor';
import { MOVER_ROWS, mover_detail, own_apps, own_of, type ChartMovers } from './charts_model';

const GROUPS = [
  ['up', 'Climbed'],
  ['new', 'New in the list'],
  ['down', 'Fell'],
  ['gone', 'Left the list'],
] as const;

const date = (day: string) => fmt.date(day_at_noon(day));

export function ChartMoverColumn({ title, movers }: { title: string; movers: ChartMovers | undefined }) {
  const { products } = useLibrary();
  const own = own_apps(products);
  let body: React.ReactNode;
  if (!movers) body = <Loader size={22} />;
  else if (!movers.from)
    body = (
      <EmptyState
        icon="calendar-blank"
        title="Not enough days yet"
        text={movers.daysRead === 1 ? 'Velmora has read this list on one day. Open it again tomorrow and the moves show here.' : 'Velmora has not read this list this week. It is read when you open it.'}
      />
    );
  else {
    const any = GROUPS.some(([k]) => movers[k].length > 0);
    body = (
      <>
        {GROUPS.map(([k, name]) =>
          movers[k].length ? (
            <div key={k} className="s-group" aria-label={name} role="group">
              <h3 className="t-h6">
                {name} <small className="s-soft">{movers[k].length}</small>
              </h3>
              {movers[k].slice(0, MOVER_ROWS).map((m) => {
                const mine = own_of(own, m.app);
                return (
                  <div key={String(m.app.id)} className={'s-chart__row' + (mine ? ' s-mine' : '')}>
                    <span className="s-num s-soft">{m.now ?? m.before}</span>
                    <AppHoverCard app={m.app} product={mine?.product ?? products[0]}>
                      <span className="s-line">
                        <AppIcon app={m.app} size={32} />
                        <span>
                          <b>{m.app.name}</b>
                          <br />
                          <small className="s-soft">{mover_detail(k, m, movers.to, date)}</small>
                        </span>
                      </span>
                    </AppHoverCard>
                    {mine ? null : <AddAsCompetitor app={m.app} />}
                  </div>
                );
              })}
            </div>
          ) : null,
        )}
        {!any ? <p className="s-soft">Nothing moved.</p> : null}
        {movers.daysRead < 7 ? <p className="s-soft">{`Read on ${movers.daysRead} days of the last 7. Places in between are not known.`}</p> : null}
      </>
    );
  }
  return (
    <section className="s-chart" aria-label={title}>
      <h2 className="t-h5">
        {title} {movers?.from && movers.to ? <small className="s-soft">{`${date(movers.from)} to ${date(movers.to)}`}</small> : null}
      </h2>
      {body}
    </section>
  );
}
