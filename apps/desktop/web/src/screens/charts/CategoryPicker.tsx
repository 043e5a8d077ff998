import { useId, useRef, useState, type ReactNode } from 'react';
import { useLibrary } from '../../frame/context';
import { Popover } from '../../kit/Popover';
import { SearchInput } from '../../kit/forms';
import { Icon } from '../../kit/Icon';
import { GAMES, category_label, is_game, picker_columns, type PickerEntry } from './charts_model';

export function CategoryPicker({ value, onChange }: { value: string; onChange: (id: string) => void }) {
  const { products } = useLibrary();
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [gamesOpen, setGamesOpen] = useState(is_game(value));
  const cols = picker_columns(search, gamesOpen, products);
  // A list holds options and groups of them only: each headed part is a group named by its head.
  const ids = useId();
  const part = (id: string, head: string, options: ReactNode) => (
    <div className="s-cat__group" role="group" aria-labelledby={`${ids}-${id}`}>
      <div className="s-cat__head" id={`${ids}-${id}`}>
        {head}
      </div>
      {options}
    </div>
  );
  const label = category_label(value);
  const choose = (id: string) => {
    onChange(id);
    setOpen(false);
    setSearch('');
  };
  const entry = (e: PickerEntry, key: string) => (
    <button
      key={key}
      type="button"
      role="option"
      aria-selected={e.id === value && !e.opensGames}
      className={'s-cat__entry' + (e.id === value ? ' s-cat__entry--on' : '')}
      onClick={() => (e.opensGames ? setGamesOpen((g) => !g) : choose(e.id))}
    >
      <span>{e.label}</span>
      {e.hint ? <small className="s-soft">{e.hint}</small> : null}
      {e.opensGames ? <Icon name="caret-right" size={12} /> : e.id === value ? <Icon name="check" size={12} /> : null}
    </button>
  );
  return (
    <>
      <button ref={anchor} type="button" className="a-select a-select--md" aria-label={`Category: ${label}`} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <Icon name="stack" size={15} />
        <span>{label}</span>
        <Icon name="caret-up-down" size={12} />
      </button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} align="end" label="Category" width={cols.games || search.trim() ? 480 : 250}>
        <div className="s-cat">
          <SearchInput label="Search categories" placeholder="Search categories" value={search} onChange={setSearch} autoFocus />
          <div className="s-cat__cols">
            <div className="s-cat__col" role="listbox" aria-label="Categories">
              {cols.yours.length ? part('yours', 'Your apps', cols.yours.map((e, i) => entry(e, `y${i}`))) : null}
              {part('all', 'All categories', cols.all.map((e) => entry(e, e.id)))}
            </div>
            {cols.games ? (
              <div className="s-cat__col" role="listbox" aria-label="Games">
                {part('games', 'Games', cols.games.map((e) => entry(e, e.id === GAMES ? 'all-games' : e.id)))}
              </div>
            ) : null}
          </div>
        </div>
      </Popover>
    </>
  );
}
