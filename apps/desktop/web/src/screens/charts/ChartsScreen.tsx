import { useState } from 'react';
import { useLibrary, useSettings } from '../../frame/context';
import { useEngineQuery } from '../../frame/query';
import { call_engine, shell_api } from '../../frame/bridge';
import { ui_store } from '../../frame/ui_store';
import { useExportRequest } from '../../layout/commands';
import { LoadError, Page } from '../../parts/small';
import { CountryPicker } from '../../parts/CountryPicker';
import { Segmented } from '../../kit/forms';
import { Menu } from '../../kit/Menu';
import { Button } from '../../kit/Button';
import { own_product } from '../research/research_model';
import { CategoryPicker } from './CategoryPicker';
import { ChartList } from './ChartList';
import { ChartMoverColumn } from './ChartMoverColumn';
import { CHART_KINDS, CHART_TITLES, type ChartKind } from './charts_model';

export function ChartsScreen() {
  const settings = useSettings();
  const { products } = useLibrary();
  const stored = ui_store((s) => s.researchCountry);
  const category = ui_store((s) => s.chartsCategory);
  const lastApp = ui_store((s) => s.lastApp);
  const country = stored ?? String(settings.country ?? 'us');
  const reference = own_product(products, lastApp);
  const [view, setView] = useState<'lists' | 'movers'>('lists');
  const charts = useEngineQuery('charts', { country, category }, { refetchInterval: (q) => (q.state.data?.waiting ? 2500 : false) });
  const movers = useEngineQuery('charts.movers', { country, category, days: 7 }, { enabled: view === 'movers' });
  const exportChart = (kind: ChartKind) =>
    void call_engine('export.chart', { country, kind, category })
      .then((r) => shell_api.saveText(r.name, r.text))
      .catch(() => undefined);
  useExportRequest(() => exportChart('free'));

  const right = (
    <>
      <Segmented
        label="View"
        size="sm"
        value={view}
        onChange={(v) => setView(v as 'lists' | 'movers')}
        items={[
          { id: 'lists', label: 'Top 100' },
          { id: 'movers', label: 'This week' },
        ]}
      />
      <CategoryPicker value={category} onChange={(c) => ui_store.getState().set({ chartsCategory: c })} />
      <CountryPicker value={country} onChange={(c) => ui_store.getState().set({ researchCountry: c })} tracked={reference?.countries ?? []} />
      <Menu
        label="Export"
        items={CHART_KINDS.map((k) => ({ label: CHART_TITLES[k], icon: 'file-csv', disabled: !charts.data?.[k], onSelect: () => exportChart(k) }))}
        trigger={<Button icon="export">Export</Button>}
      />
    </>
  );
  let body: React.ReactNode;
  if (charts.isError) body = <LoadError error={charts.error} again={() => void charts.refetch()} />;
  else if (view === 'lists')
    body = (
      <div className="s-columns">
        {CHART_KINDS.map((k) => (
          <ChartList key={`${k}-${country}-${category}`} title={CHART_TITLES[k]} snapshot={charts.data?.[k] ?? null} waiting={!charts.data || charts.data.waiting} />
        ))}
      </div>
    );
  else if (movers.isError) body = <LoadError error={movers.error} again={() => void movers.refetch()} />;
  else
    body = (
      <div className="s-columns">
        {CHART_KINDS.map((k) => (
          <ChartMoverColumn key={k} title={CHART_TITLES[k]} movers={movers.data?.find((m) => m.kind === k)} />
        ))}
      </div>
    );
  return (
    <Page title="Charts" sub="The top 100 of every category" right={right}>
      {body}
    </Page>
  );
}
