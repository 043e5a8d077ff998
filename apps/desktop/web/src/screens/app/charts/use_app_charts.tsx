// The chart places of one app: the chosen category and span, the answer and the header controls
// that choose them; the summary, the charts tab and the competitor page share it.
import { useState, type ReactNode } from 'react';
import type { Product, StoreApp } from '../../../frame/answer_schemas';
import { useProductView } from '../../../frame/context';
import { useEngineQuery } from '../../../frame/query';
import { Select } from '../../../kit/Select';
import { SPAN_RANGES } from '../../overview/time_ranges';

export function useAppCharts(product: Product, app: StoreApp | null | undefined) {
  const view = useProductView(product);
  const [category, setCategory] = useState<string | null>(null);
  const [span, setSpan] = useState('30');
  const args: Record<string, unknown> = { app: app?.id ?? null, countries: product.countries, country: view.country, days: Number(span) };
  if (category) args.category = category;
  const answer = useEngineQuery('app.charts', args, { enabled: !!app, keepPrevious: true });
  const data = answer.data;
  const controls: ReactNode = (
    <>
      {data && data.categories?.length ? (
        <Select
          label="Category"
          value={data.category}
          options={data.categories.map((c) => ({ value: c.id, label: c.name }))}
          onChange={setCategory}
          width={260}
        />
      ) : null}
      <Select label="How far back" value={span} options={SPAN_RANGES.map((r) => ({ value: r.value, label: r.label }))} onChange={setSpan} width={200} />
    </>
  );
  return { answer, controls, span, country: view.country, setCountry: view.setCountry };
}
