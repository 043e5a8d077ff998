import { useState } from 'react';
import { useCountries, useNavigate } from '../../frame/context';
import { useEngineQuery } from '../../frame/query';
import { LoadError, Page } from '../../parts/small';
import { CountryPicker } from '../../parts/CountryPicker';
import { EmptyState, Loader, Meter } from '../../kit/small';
import { SearchInput } from '../../kit/forms';
import { Button } from '../../kit/Button';
import { fmt } from '../../kit/fmt';
import { day_at_noon } from '../overview/overview_model';
import type { Product } from '../../frame/answer_schemas';
import { AddKeywordButton } from './AddKeywordButton';
import { useSettled } from '../../frame/settled';
import { RESEARCH_PAGE, research_href, split_halves } from './research_model';

export const FILTER_DELAY_MS = 250;

function Half({ rows, from, country }: { rows: [string, number][]; from: number; country: string }) {
  const navigate = useNavigate();
  return (
    <table className="s-table s-popular">
      <thead>
        <tr>
          <th />
          <th>Keyword</th>
          <th>Popularity</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {rows.map(([k, v], i) => (
          <tr key={k}>
            <td className="s-soft">{from + i}</td>
            <td>
              <button type="button" className="s-link" onClick={() => navigate(research_href(k))}>
                <b>{k}</b>
              </button>
            </td>
            <td>
              <Meter value={v} />
            </td>
            <td>
              <AddKeywordButton keyword={k} country={country} />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function PopularSearches({ country, own, setCountry, tabs }: { country: string; own: Product | undefined; setCountry: (c: string) => void; tabs: React.ReactNode }) {
  const c = useCountries();
  const [filter, setFilter] = useState('');
  const like = useSettled(filter.trim().toLowerCase(), FILTER_DELAY_MS);
  const query = useEngineQuery('popular', { country, like, limit: 500 }, { keepPrevious: true });
  const data = query.data;
  let body: React.ReactNode;
  if (query.isError) body = <LoadError error={query.error} again={() => void query.refetch()} />;
  else if (!data) body = <Loader size={26} />;
  else if (data.rows.length > 0) {
    const [a, b] = split_halves(data.rows);
    body = (
      <div className="s-halves">
        <Half rows={a} from={1} country={country} />
        <Half rows={b} from={a.length + 1} country={country} />
      </div>
    );
  } else if (like) body = <EmptyState icon="magnifying-glass" title={`No popular search with “${like}”`} />;
  // Null while no list was ever stored: not known to be uncovered, only not here yet.
  else if (data.covered === false) body = <EmptyState icon="globe-simple" title={`Apple gives no popularity for ${c.name(country)}`} text="We leave it empty instead of guessing. Ranks, ratings and charts still work." />;
  else
    body = (
      <EmptyState
        icon="cloud-slash"
        title="This week’s list is not here yet"
        text="It comes from our server once a week. Everything else works without it."
        actions={
          <Button icon="arrows-clockwise" onClick={() => void query.refetch()}>
            Look again
          </Button>
        }
      />
    );
  return (
    <Page title={RESEARCH_PAGE.title} sub={RESEARCH_PAGE.sub} tabs={tabs} right={<CountryPicker value={country} onChange={setCountry} tracked={own?.countries ?? []} />}>
      <div className="s-toolbar">
        <span className="s-soft">The words people searched most last week, from Apple Ads</span>
        {data?.week ? <small className="s-soft">{`Week of ${fmt.day(day_at_noon(data.week))}`}</small> : null}
        <span style={{ width: 220 }}>
          <SearchInput label="Filter keywords" placeholder="Filter keywords" value={filter} onChange={setFilter} />
        </span>
      </div>
      {body}
    </Page>
  );
}
