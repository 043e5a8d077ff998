// The app-page tabs of the store texts, the competitors and discovery, by tab id.
import type { ReactNode } from 'react';
import type { Product } from '../../frame/answer_schemas';
import { CopyTab } from './copy/CopyTab';
import { CompetitorsTab } from './competitors/CompetitorsTab';
import { DiscoverTab } from './discover/DiscoverTab';

export function text_and_rival_tab(tab: string, product: Product): ReactNode | null {
  if (tab === 'copy') return <CopyTab key={String(product.id)} product={product} />;
  if (tab === 'competitors') return <CompetitorsTab key={String(product.id)} product={product} />;
  if (tab === 'discover') return <DiscoverTab key={String(product.id)} product={product} />;
  return null;
}
