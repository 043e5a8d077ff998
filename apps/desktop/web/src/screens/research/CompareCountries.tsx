import { useEffect, useRef, useState } from 'react';
import { useCountries } from '../../frame/context';
import { useEngineQuery } from '../../frame/query';
import { ui_store } from '../../frame/ui_store';
import { short_app_label } from '../../frame/helpers';
import { AppIcon, CountryLabel, LoadError, Page } from '../../parts/small';
import { AppHoverCard } from '../../parts/AppHoverCard';
import { EmptyState, Flag, Loader } from '../../kit/small';
import { Select } from '../../kit/Select';
import { IconButton } from '../../kit/Button';
import { plural } from '../../kit/fmt';
import type { Product } from '../../frame/answer_schemas';
import { AskForm } from './AskForm';
import {
  RESEARCH_PAGE,
  country_points,
  default_compare_countries,
  strip_entries,
  suggestion_line,
  type CompareRow,
  type PointsEntry,
  type SuggestList,
} from './research_model';

export function PointsStrip({ rows, ownId, product, highlight, setHighlight }: { rows: CompareRow[]; ownId: string | number | null; product?: Product; highlight: string | null; setHighlight: (id: string | null) => void }) {
  const strip = useRef<HTMLDivElement>(null);
  const c = useCountries();
  const { entries, read, maximum } = country_points(rows);
  if (read < 2) return null;
  const readRows = rows.filter((r) => r.detail?.checkedAt != null);
  const scroll = (dir: number) => strip.current?.scrollBy?.({ left: dir * 0.8 * strip.current.clientWidth, behavior: 'smooth' });
  return (
    <section className="s-strip" aria-label="Across these countries">
      <div className="s-strip__head">
        <b>{`Across ${plural(read, 'country', 'countries')}`}</b>
        <span className="s-soft">{'30 points for first place, 1 for 30th, added up.' + (read < rows.length ? ` ${read} of ${rows.length} countries read so far.` : '')}</span>
        <IconButton label="Earlier apps" icon="caret-left" size="sm" onClick={() => scroll(-1)} />
        <IconButton label="More apps" icon="caret-right" size="sm" onClick={() => scroll(1)} />
      </div>
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex -- it scrolls sideways: it takes the focus, so that the keys scroll it too */}
      <div className="s-strip__apps" ref={strip} tabIndex={0}>
        {strip_entries(entries, ownId).map((e: PointsEntry) => {
          const id = String(e.app.id);
          const mark = id === String(ownId) || id === highlight;
          return (
            <div key={id} className={'s-strip__app' + (mark ? ' s-marked' : '')} onMouseEnter={() => setHighlight(id)}>
              <AppHoverCard app={e.app} product={product}>
                <span className="s-strip__place">{e.place}</span>
                <AppIcon app={e.app} size={28} />
                <span>{short_app_label(e.app.name)}</span>
              </AppHoverCard>
              <small className="s-strip__ranks">
                {readRows.map((r) => (
                  <span key={r.country} title={c.name(r.country)}>
                    <Flag code={r.country} height={11} /> {e.ranks[r.country] ?? '–'}
                  </span>
                ))}
              </small>
              <span>
                <b>{e.points}</b> <small className="s-soft">{`of ${maximum}`}</small>
              </span>
            </div>
          );
        })}
      </div>
    </section>
  );
}

function SuggestionLine({ list, keyword }: { list: SuggestList | undefined; keyword: string }) {
  const line = suggestion_line(list?.list ?? null, keyword);
  if (!line) return <p className="s-soft">Asking Apple for suggestions…</p>;
  return (
    <div className="s-suggest">
      <small>{line.head}</small>
      {line.others.map((s) => (
        <small key={s} className="s-soft s-cut">
          {s}
        </small>
      ))}
    </div>
  );
}

export function CompareCountries({ keyword, country, own, ask, tabs }: { keyword: string; country: string; own: Product | undefined; ask: (t: string) => void; tabs: React.ReactNode }) {
  const c = useCountries();
  const device = ui_store((s) => s.platform);
  const [chosen, setChosen] = useState(() => default_compare_countries(own, country));
  const [highlight, setHighlight] = useState<string | null>(null);
  const ownCountries = own?.countries.join(',') ?? '';
  useEffect(() => {
    if (ownCountries) setChosen(ownCountries.split(','));
  }, [own?.id, ownCountries]);
  const ownApp = own?.ios ?? null;
  const query = useEngineQuery(
    'compare',
    { text: keyword, countries: chosen, platform: device },
    { enabled: !!keyword, keepPrevious: true, refetchInterval: (q) => (q.state.data?.some((r) => r.waiting) ? 3000 : false) },
  );
  const lists = useEngineQuery(
    'suggest.lists',
    { starts: [keyword], countries: chosen },
    { enabled: !!keyword, keepPrevious: true, refetchInterval: (q) => (q.state.data?.some((l) => !l.list) ? 4000 : false) },
  );
  const rows = (query.data ?? []).filter((r) => chosen.includes(r.country));
  const hint = keyword ? `Same keyword, ${plural(chosen.length, 'country', 'countries')}.` + (ownApp && own ? ` ${own.name} is marked.` : '') : 'The same keyword in several countries, side by side.';
  const right = (
    <Select
      label="Add a country"
      icon="plus"
      align="end"
      width={300}
      search="Search countries"
      placeholder="Add country"
      value={null}
      options={c.all.filter((x) => !chosen.includes(x.code)).map((x) => ({ value: x.code, label: x.name, flag: x.code }))}
      onChange={(v) => setChosen((l) => [...l, v])}
    />
  );
  return (
    <Page title={RESEARCH_PAGE.title} sub={RESEARCH_PAGE.sub} tabs={tabs} right={right}>
      <AskForm keyword={keyword} ask={ask}>
        {hint}
      </AskForm>
      {!keyword ? (
        <EmptyState icon="globe-simple" title="Which keyword?" text="Every country has its own results. Type one above to see them next to each other." />
      ) : query.isError ? (
        <LoadError error={query.error} again={() => void query.refetch()} />
      ) : (
        <>
          <PointsStrip rows={rows} ownId={ownApp?.id ?? null} product={own} highlight={highlight} setHighlight={setHighlight} />
          <div className="s-columns" onMouseLeave={() => setHighlight(null)}>
            {rows.map((row) => (
              <CompareColumn
                key={row.country}
                row={row}
                keyword={keyword}
                own={own}
                ownApp={ownApp}
                list={lists.data?.find((l) => l.country === row.country)}
                highlight={highlight}
                setHighlight={setHighlight}
                remove={chosen.length > 1 ? () => setChosen((l) => l.filter((x) => x !== row.country)) : undefined}
                countryName={c.name(row.country)}
              />
            ))}
          </div>
        </>
      )}
    </Page>
  );
}

function CompareColumn({
  row,
  keyword,
  own,
  ownApp,
  list,
  highlight,
  setHighlight,
  remove,
  countryName,
}: {
  row: CompareRow;
  keyword: string;
  own: Product | undefined;
  ownApp: Product['ios'];
  list: SuggestList | undefined;
  highlight: string | null;
  setHighlight: (id: string | null) => void;
  remove?: () => void;
  countryName: string;
}) {
  const d = row.detail;
  const ownRank = ownApp ? (d?.top.find((t) => String(t.app.id) === String(ownApp.id))?.rank ?? null) : null;
  const total = d?.total ?? 0;
  return (
    <section className="s-column" aria-label={countryName}>
      <div className="s-column__head">
        <CountryLabel code={row.country} />
        {remove ? <IconButton label={`Remove ${countryName}`} icon="x" size="sm" onClick={remove} /> : null}
      </div>
      {d?.checkedAt == null ? (
        <div className="s-asking">
          {row.waiting ? (
            <>
              <Loader size={18} /> Asking the store
            </>
          ) : (
            'Not checked'
          )}
        </div>
      ) : (
        <>
          <div className="s-column__numbers">
            <span>
              <span className="t-h3">{ownRank ?? '–'}</span>{' '}
              <small className="s-soft">{ownRank != null ? `of ${total} results` : ownApp ? `Not in ${total} results` : `${total} results`}</small>
            </span>
            <span>
              <b>{d.popularity?.state === 'known' ? (d.popularity.value ?? '–') : '–'}</b> <small className="s-soft">Popularity</small>
            </span>
          </div>
          <SuggestionLine list={list} keyword={keyword} />
          <ol className="s-column__apps">
            {d.top.slice(0, 30).map((t) => {
              const id = String(t.app.id);
              const mark = id === String(ownApp?.id) || id === highlight;
              return (
                <li key={id} className={mark ? 's-marked' : undefined} onMouseEnter={() => setHighlight(id)}>
                  <span className="s-soft">{t.rank}</span>
                  <AppHoverCard app={t.app} product={own}>
                    <span className="s-line">
                      <AppIcon app={t.app} size={22} />
                      {short_app_label(t.app.name)}
                    </span>
                  </AppHoverCard>
                </li>
              );
            })}
          </ol>
        </>
      )}
    </section>
  );
}
