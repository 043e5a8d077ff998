import { useLibrary } from '../../frame/context';
import { run_action } from '../../frame/query';
import { open_dialog } from '../../frame/dialog_store';
import { IconButton } from '../../kit/Button';
import { Menu } from '../../kit/Menu';
import type { StoreApp } from '../../frame/answer_schemas';
import { is_rival, rival_targets } from './charts_model';

export function AddAsCompetitor({ app }: { app: StoreApp }) {
  const { products } = useLibrary();
  if (is_rival(products, app)) return <small className="s-soft">Competitor</small>;
  const targets = rival_targets(products);
  if (targets.length === 0) return <IconButton label={`Add ${app.name}`} icon="plus" size="sm" onClick={() => open_dialog({ what: 'add-app' })} />;
  return (
    <Menu
      label="Competitor of"
      items={targets.map((p) => ({
        label: `Competitor of ${p.name}`,
        icon: 'users-three',
        onSelect: () => void run_action('rival.add', { product: p.id, app: app.id }, { refresh: ['library'], done: `Added to the competitors of ${p.name}` }),
      }))}
      trigger={<IconButton label={`Add ${app.name} as a competitor`} icon="plus" size="sm" />}
    />
  );
}
