import { useRouterState } from '@tanstack/react-router';
import { useLibrary, useNavigate, useSettings } from '../../frame/context';
import { ui_store } from '../../frame/ui_store';
import { Segmented } from '../../kit/forms';
import { KeywordResearch } from './KeywordResearch';
import { CompareCountries } from './CompareCountries';
import { PopularSearches } from './PopularSearches';
import { asked_text, own_product, research_country, research_href, research_tab, type ResearchTab } from './research_model';

const WAYS = [
  { id: 'keyword', label: 'Keyword' },
  { id: 'compare', label: 'Compare countries' },
  { id: 'popular', label: 'Popular searches' },
];

export function ResearchScreen() {
  const searchStr = useRouterState({ select: (s) => s.location.searchStr });
  const search = new URLSearchParams(searchStr.startsWith('?') ? searchStr.slice(1) : searchStr);
  const keyword = search.get('q') ?? '';
  const tab = research_tab(search.get('tab') ?? undefined);
  const routeCountry = search.get('country') ?? undefined;
  const navigate = useNavigate();
  const settings = useSettings();
  const stored = ui_store((s) => s.researchCountry);
  const lastApp = ui_store((s) => s.lastApp);
  const { products } = useLibrary();
  const own = own_product(products, lastApp);
  const country = research_country(routeCountry, stored, String(settings.country ?? 'us'));

  const ask = (text: string) => navigate(research_href(asked_text(text), tab));
  const setCountry = (c: string) => {
    ui_store.getState().set({ researchCountry: c });
    if (routeCountry) navigate(research_href(keyword, tab), true);
  };
  const tabs = <Segmented label="Ways to research" items={WAYS} value={tab} onChange={(t) => navigate(research_href(keyword, t as ResearchTab))} />;
  if (tab === 'compare') return <CompareCountries keyword={keyword} country={country} own={own} ask={ask} tabs={tabs} />;
  if (tab === 'popular') return <PopularSearches country={country} own={own} setCountry={setCountry} tabs={tabs} />;
  return <KeywordResearch keyword={keyword} country={country} own={own} ask={ask} setCountry={setCountry} tabs={tabs} />;
}
