import { useState } from 'react';
import { useLibrary } from '../../frame/context';
import { useEngineQuery } from '../../frame/query';
import { call_engine, shell_api } from '../../frame/bridge';
import { open_dialog } from '../../frame/dialog_store';
import { useExportRequest } from '../../layout/commands';
import { AppIcon, LoadError, Page, Section } from '../../parts/small';
import { AppHoverCard } from '../../parts/AppHoverCard';
import { EmptyState, LogoMark } from '../../kit/small';
import { Select } from '../../kit/Select';
import { Button } from '../../kit/Button';
import { relative_day } from '../../kit/fmt';
import type { Product } from '../../frame/answer_schemas';
import { TIME_RANGES } from './time_ranges';
import { MoveList } from './MoveList';
import { SpreadBar, SpreadLegend } from './SpreadBar';
import { ChartSpots } from './ChartSpots';
import {
  MOVE_LISTS,
  RIVAL_ROWS,
  day_at_noon,
  empty_words,
  nothing_moved,
  overview_apps,
  overview_args,
  product_picture,
  rival_name,
  type Overview,
} from './overview_model';

const TITLE = 'Overview';
const SUB = 'What moved in all your apps';

function Welcome() {
  return (
    <Page title={TITLE} sub={SUB}>
      <div className="s-welcome">
        <LogoMark size={52} />
        <h2 className="t-h3">Add your first app</h2>
        <p>It can be yours, a competitor’s, or one you have not released yet.</p>
        <div className="s-welcome__actions">
          <Button kind="main" size="lg" icon="plus" onClick={() => open_dialog({ what: 'add-app' })}>
            Add an app
          </Button>
          <Button size="lg" icon="lightbulb" onClick={() => open_dialog({ what: 'add-app', kind: 'idea' })}>
            Write down an idea
          </Button>
        </div>
      </div>
    </Page>
  );
}

function Side({ data, app, apps, products }: { data: Overview; app: string; apps: Product[]; products: Product[] }) {
  return (
    <>
      <Section title="Your keywords">
        {data.spread.map((row) => {
          const p = apps.find((a) => String(a.id) === String(row.productId));
          return p ? <SpreadBar key={String(row.productId)} row={row} product={p} /> : null;
        })}
        <SpreadLegend />
      </Section>
      <ChartSpots rows={data.charts} app={app} apps={apps} />
      {data.rivals.length > 0 ? (
        <Section title="Competitors updated">
          {data.rivals.slice(0, RIVAL_ROWS).map((c, i) => {
            const p = products.find((x) => String(x.id) === String(c.productId));
            return (
              <div key={`${c.rivalId}-${c.what}-${i}`} className="s-rival">
                <AppHoverCard app={c.app} product={p}>
                  <span className="s-rival__app">
                    <AppIcon app={c.app} size={22} />
                    <b>{rival_name(c, products)}</b>
                  </span>
                </AppHoverCard>
                <span className="s-rival__text">{c.text}</span>
                <span className="s-soft">{relative_day(day_at_noon(c.day))}</span>
              </div>
            );
          })}
        </Section>
      ) : null}
    </>
  );
}

export function OverviewScreen() {
  const { products } = useLibrary();
  const apps = overview_apps(products);
  const [app, setApp] = useState('all');
  const [days, setDays] = useState('7');
  const args = overview_args(app, days);
  const query = useEngineQuery('overview', args, { staleTime: 0, keepPrevious: true, enabled: apps.length > 0 });

  useExportRequest(() => {
    void call_engine('export.history', { product: args.product })
      .then((r) => shell_api.saveText(r.name, r.text))
      .catch(() => undefined);
  });

  if (apps.length === 0) return <Welcome />;

  const data = query.data;
  const right = (
    <>
      <Select
        label="App"
        icon="squares-four"
        value={app}
        onChange={setApp}
        search="Search apps"
        emptyHint="No app by that name."
        align="end"
        options={[
          { value: 'all', label: 'All apps', icon: 'squares-four' },
          ...apps.map((p) => ({ value: String(p.id), label: p.name, lead: <AppIcon app={product_picture(p)} size={18} /> })),
        ]}
      />
      <Select label="How far back" icon="calendar-blank" value={days} onChange={setDays} align="end" options={TIME_RANGES.map((t) => ({ ...t }))} />
    </>
  );
  return (
    <Page title={TITLE} sub={SUB} right={right} asideLabel="All numbers" aside={data ? <Side data={data} app={app} apps={apps} products={products} /> : undefined}>
      {query.isError ? <LoadError error={query.error} again={() => void query.refetch()} /> : null}
      {data ? (
        nothing_moved(data) ? (
          <EmptyState icon="trend-up" {...empty_words(data.spread)} />
        ) : (
          MOVE_LISTS.map((l) => (
            <MoveList
              key={l.key}
              title={l.title}
              rows={data[l.key]}
              apps={apps}
              brand={'brand' in l && l.brand}
              gone={'gone' in l && l.gone}
              head={'head' in l && l.head}
            />
          ))
        )
      ) : null}
    </Page>
  );
}
