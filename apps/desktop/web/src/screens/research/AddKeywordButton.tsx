import { useLibrary } from '../../frame/context';
import { run_action } from '../../frame/query';
import { open_dialog } from '../../frame/dialog_store';
import { ui_store } from '../../frame/ui_store';
import { Button } from '../../kit/Button';
import { useBusy } from '../../kit/busy';
import { Menu, type MenuItem } from '../../kit/Menu';
import { Tip } from '../../kit/small';
import type { Product } from '../../frame/answer_schemas';
import type { Id } from '../../frame/types';
import { keyword_to_add } from './research_model';

const REFRESH = ['library', 'keywords', 'research', 'keyword.detail', 'idea'];

// The products offered by "Add to": the last opened first, the others in library order.
export function add_targets(products: Product[], lastApp: Id | null): Product[] {
  const last = products.find((p) => lastApp !== null && String(p.id) === String(lastApp));
  return last ? [last, ...products.filter((p) => p !== last)] : products;
}

export function AddKeywordButton({ keyword, country, device, label = 'Add', main, size = 'sm' }: { keyword: string; country: string; device?: string; label?: string; main?: boolean; size?: 'sm' | 'md' }) {
  const { products } = useLibrary();
  const lastApp = ui_store((s) => s.lastApp);
  const [busy, during] = useBusy();
  const add = async (p: Product) => {
    await during(() =>
      run_action(
        'keywords.add',
        { product: p.id, text: keyword_to_add(keyword), countries: [country], ...(device ? { platform: device } : {}) },
        { refresh: REFRESH, done: (a) => (a?.tracked?.length ? `“${keyword}” added` : `“${keyword}” was already there`) },
      ),
    );
  };
  const button = (onClick?: () => void) => (
    <Button icon="plus" kind={main ? 'main' : 'plain'} size={size} disabled={!keyword.trim()} loading={busy} onClick={onClick}>
      {label}
    </Button>
  );
  if (products.length === 0) return button(() => open_dialog({ what: 'add-app' }));
  if (products.length === 1) return <Tip text={`Add to ${products[0].name}`}>{button(() => void add(products[0]))}</Tip>;
  const items: MenuItem[] = add_targets(products, lastApp).map((p) =>
    p.kind === 'idea' ? { label: `${p.name}, idea`, icon: 'lightbulb', onSelect: () => void add(p) } : { label: p.name, icon: 'storefront', onSelect: () => void add(p) },
  );
  return <Menu label="Add to" items={items} trigger={button()} />;
}
