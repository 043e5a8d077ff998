import { useEffect } from 'react';
import { useCountries, useLibrary } from '../../frame/context';
import { useEngineQuery } from '../../frame/query';
import { ui_store } from '../../frame/ui_store';
import { PLATFORM_LABELS } from '../../frame/helpers';
import { remember_page } from '../../frame/local';
import { AppIcon, LoadError, Metric, Page, Section } from '../../parts/small';
import { AppHoverCard } from '../../parts/AppHoverCard';
import { CountryPicker } from '../../parts/CountryPicker';
import { Callout, EmptyState, Loader, Meter } from '../../kit/small';
import { Select } from '../../kit/Select';
import { Icon } from '../../kit/Icon';
import { fmt, relative_day } from '../../kit/fmt';
import type { Product } from '../../frame/answer_schemas';
import { AskForm } from './AskForm';
import { StartPanel } from './StartPanel';
import { AddKeywordButton } from './AddKeywordButton';
import { RESEARCH_PAGE, apps_here, close_words, my_apps, research_href, type CountryInfo, type MyApp, type QueryInfo } from './research_model';

const FRESH_MS = 600_000;

export function popularity_callout(state: string, countryName: string): string {
  if (state === 'not_covered') return `Apple gives no popularity for ${countryName}`;
  if (state === 'waiting') return 'Popularity is not here yet';
  return 'Apple has no number for this keyword';
}

export function usePopular(country: string) {
  return useEngineQuery('popular', { country, limit: 2000 }, { staleTime: FRESH_MS });
}

function YourAppsHere({ apps, detail }: { apps: MyApp[]; detail: QueryInfo }) {
  const history = useEngineQuery(
    'keyword.history',
    { query: detail.queryId, apps: apps.map((a) => a.app.id), days: 2 },
    { enabled: apps.length > 0 },
  );
  if (apps.length === 0) return null;
  const series = history.data ? Object.fromEntries(history.data.series.map((s) => [String(s.app.id), s.points])) : undefined;
  return (
    <Section title="Your apps here">
      {apps_here(apps, detail.top, series).map(({ entry, rank }) => (
        <div key={String(entry.app.id)} className="s-line">
          <AppIcon app={entry.app} size={24} />
          <span className="s-line__name">{entry.name}</span>
          {rank !== null ? <b>{rank}</b> : <small className="s-soft">{history.data ? `Not in ${detail.total ?? 0} results` : ''}</small>}
        </div>
      ))}
    </Section>
  );
}

function CloseKeywords({ words, country, device, ask }: { words: string[]; country: string; device: string; ask: (t: string) => void }) {
  const popular = usePopular(country);
  if (words.length === 0) return null;
  const values = new Map(popular.data?.rows ?? []);
  return (
    <Section title="Close to this one">
      {words.map((w) => (
        <div key={w} className="s-line">
          <button type="button" className="s-link s-line__name" onClick={() => ask(w)}>
            {w}
          </button>
          {values.has(w) ? <Meter value={values.get(w)!} width={34} /> : null}
          <AddKeywordButton keyword={w} country={country} device={device} />
        </div>
      ))}
    </Section>
  );
}

function WhereAppleGivesIt({ countries }: { countries: CountryInfo[] }) {
  const known = countries.filter((c) => c.popularity?.state === 'known');
  const c = useCountries();
  if (known.length === 0) return null;
  return (
    <Section title="Where Apple gives it">
      {known.map((k) => (
        <div key={k.country} className="s-line">
          <span className="s-line__name">{c.name(k.country)}</span>
          <Meter value={k.popularity.state === 'known' ? k.popularity.value : 0} width={34} />
        </div>
      ))}
    </Section>
  );
}

export function KeywordResearch({ keyword, country, own, ask, setCountry, tabs }: { keyword: string; country: string; own: Product | undefined; ask: (t: string) => void; setCountry: (c: string) => void; tabs: React.ReactNode }) {
  const { products } = useLibrary();
  const device = ui_store((s) => s.platform);
  const c = useCountries();
  const query = useEngineQuery('research', { text: keyword, country, platform: device }, { enabled: !!keyword, staleTime: FRESH_MS });
  const detail = query.data?.detail;
  const mine = my_apps(products);
  useEffect(() => {
    if (detail && keyword) remember_page({ to: research_href(keyword), title: keyword, detail: 'Research', icon: 'magnifying-glass' });
  }, [detail, keyword]);

  const right = (
    <>
      <Select
        label="Device"
        value={device}
        align="end"
        onChange={(v) => ui_store.getState().set({ platform: v as 'iphone' | 'ipad' | 'mac' })}
        options={Object.entries(PLATFORM_LABELS).map(([value, label]) => ({ value, label }))}
      />
      <CountryPicker value={country} onChange={setCountry} tracked={own?.countries ?? []} />
      <AddKeywordButton keyword={keyword} country={country} device={device} label="Track keyword" main size="md" />
    </>
  );
  const store = device === 'mac' ? 'Mac App Store' : 'App Store';
  let body: React.ReactNode;
  if (!keyword) body = <StartPanel country={country} ask={ask} />;
  else if (query.isError) body = <LoadError error={query.error} again={() => void query.refetch()} />;
  else if (!detail)
    body = (
      <div className="s-asking">
        <Loader size={26} />
        <span>{`Asking the ${store} in ${c.name(country)} for “${keyword}”`}</span>
      </div>
    );
  else body = <Detail detail={detail} countryName={c.name(country)} mine={mine} products={products} own={own} />;

  const aside = detail ? (
    <>
      <YourAppsHere apps={mine} detail={detail} />
      {detail.difficulty ? (
        <Section title={`Why difficulty is ${detail.difficulty.value}`}>
          <div className="s-line">
            <span className="s-line__name">From their ratings</span>
            <b>{`${Math.round(detail.difficulty.fromRatings)} of 80`}</b>
          </div>
          <div className="s-line">
            <span className="s-line__name">From their names</span>
            <b>{`${detail.difficulty.fromNames} of 20`}</b>
          </div>
          <p className="s-soft">Counted from the first ten apps. The same rule for every keyword and every country.</p>
        </Section>
      ) : null}
      <CloseKeywords words={close_words(query.data?.suggestions ?? [], keyword)} country={country} device={device} ask={ask} />
      {detail.popularity.state !== 'known' ? <WhereAppleGivesIt countries={detail.countries} /> : null}
    </>
  ) : undefined;

  return (
    <Page title={RESEARCH_PAGE.title} sub={RESEARCH_PAGE.sub} tabs={tabs} right={right} aside={aside} asideLabel="Around this keyword">
      <AskForm keyword={keyword} ask={ask} />
      {body}
    </Page>
  );
}

function Detail({ detail, countryName, mine, products, own }: { detail: QueryInfo; countryName: string; mine: MyApp[]; products: Product[]; own: Product | undefined }) {
  const known = detail.popularity.state === 'known';
  const role = (id: StoreAppId) => {
    const m = mine.find((x) => String(x.app.id) === String(id));
    return m ? (m.own ? 'Your app' : 'Competitor') : '';
  };
  return (
    <>
      <div className="s-metrics">
        <Metric label="Popularity" value={detail.popularity.state === 'known' ? detail.popularity.value : '–'} />
        <Metric label="Difficulty" value={detail.difficulty?.value ?? '–'} />
        <Metric label="Results" value={detail.total ?? '–'} />
        {detail.checkedAt ? <span className="s-soft">{`Checked ${relative_day(detail.checkedAt * 1000, new Date(), true)}${detail.source === 'shared' ? ', a shared result' : ''}`}</span> : null}
      </div>
      {!known ? <Callout icon="info" title={popularity_callout(detail.popularity.state, countryName)} text="We leave it empty instead of guessing. Ranks, ratings and charts still work." /> : null}
      {detail.top.length === 0 ? (
        <EmptyState icon="magnifying-glass" title="The store shows no apps for this" text="Check the spelling, or try it in another country." />
      ) : (
        <table className="s-table s-results">
          <thead>
            <tr>
              <th>Rank</th>
              <th>App</th>
              <th />
              <th>Average</th>
              <th>Ratings</th>
              <th>Keyword in the name</th>
            </tr>
          </thead>
          <tbody>
            {detail.top.map((t) => {
              const r = role(t.app.id);
              return (
                <tr key={String(t.app.id)} className={r === 'Your app' ? 's-mine' : undefined}>
                  <td>
                    <b>{t.rank}</b>
                  </td>
                  <td>
                    <AppHoverCard app={t.app} product={own ?? products[0]}>
                      <span className="s-line">
                        <AppIcon app={t.app} size={32} />
                        <span>
                          <b>{t.app.name}</b>
                          <br />
                          <small className="s-soft">{t.app.developer}</small>
                        </span>
                      </span>
                    </AppHoverCard>
                  </td>
                  <td>{r}</td>
                  <td>{t.rating != null ? fmt.one(t.rating) : '–'}</td>
                  <td>{t.ratings != null ? fmt.n(t.ratings) : '–'}</td>
                  <td>{t.inName ? <Icon name="check" label="Yes" /> : '–'}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </>
  );
}

type StoreAppId = string | number;
