// The app page's routes: each tab of APP_TABS shown by its own screen (an unknown tab shows the
// Keywords tab, and an id the library no longer holds the removed-app page), and the idea, keyword
// and competitor pages. A listed tab without a screen of its own shows its empty page frame.
import { text_and_rival_tab } from './app/text_and_rival_tabs';
import { useParams } from '@tanstack/react-router';
import { ProductPage, TAB_LABELS } from '../parts/ProductPage';
import { useLibrary } from '../frame/context';
import { EmptyState } from '../kit/small';
import { Button } from '../kit/Button';
import { open_dialog } from '../frame/dialog_store';
import { KeywordsTab } from './app/keywords/KeywordsTab';
import { RemovedAppPage } from './app/RemovedAppPage';
import { ReviewsTab } from './app/reviews/ReviewsTab';
import { ChartsTab } from './app/charts/ChartsTab';
import { RatingsTab } from './app/ratings/RatingsTab';
import { SummaryTab } from './app/summary/SummaryTab';
import { TessaryTab } from './app/tessary/TessaryTab';
import { APP_TABS } from '../parts/ProductPage';

export { IdeasScreen, IdeasScreen as IdeaScreen } from './ideas/IdeasScreen';

function AppPage({ tab }: { tab: string }) {
  const { id }: { id: string } = useParams({ strict: false });
  const product = useLibrary().products.find((p) => String(p.id) === id);
  if (!product)
    return <RemovedAppPage />;
  const own = text_and_rival_tab(tab, product);
  if (own) return own;
  if (tab === 'keywords' || !(APP_TABS as readonly string[]).includes(tab)) return <KeywordsTab key={String(product.id)} product={product} />;
  if (tab === 'reviews') return <ReviewsTab key={String(product.id)} product={product} />;
  if (tab === 'charts') return <ChartsTab key={String(product.id)} product={product} />;
  if (tab === 'ratings') return <RatingsTab key={String(product.id)} product={product} />;
  if (tab === 'summary') return <SummaryTab key={String(product.id)} product={product} />;
  if (tab === 'tessary') return <TessaryTab key={String(product.id)} product={product} />;
  return (
    <ProductPage product={product} tab={tab}>
      <EmptyState
        icon="rows"
        title={TAB_LABELS[tab] ?? 'App'}
        text={`${product.name} tracks ${product.keywords} keywords in ${product.countries.length} countries.`}
        actions={
          <Button icon="plus" onClick={() => open_dialog({ what: 'add-keywords', product: product.id })}>
            Add keywords
          </Button>
        }
      />
    </ProductPage>
  );
}

export function AppScreen() {
  const { tab }: { tab: string } = useParams({ strict: false });
  return <AppPage tab={tab} />;
}

export { KeywordPage as KeywordScreen } from './app/keyword/KeywordPage';
export { RivalPage as RivalScreen } from './app/rival/RivalPage';
