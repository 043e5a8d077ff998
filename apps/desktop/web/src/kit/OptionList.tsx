import { useEffect, useEffectEvent, useMemo, useRef, useState, type ReactNode } from 'react';
import { fold_text } from './fold_text';
import { Icon, type IconName } from './Icon';
import { Flag } from './small';
import { SearchInput } from './forms';

export type Option = {
  value: string;
  label: string;
  group?: string;
  hint?: string;
  icon?: IconName;
  flag?: string;
  lead?: ReactNode;
  disabled?: boolean;
  add?: boolean;
};

export function filter_options(options: Option[], text: string): Option[] {
  const q = fold_text(text.trim());
  if (!q) return options;
  const lower = text.trim().toLowerCase();
  return options.filter((o) => fold_text(o.label).includes(q) || o.value === lower || (o.hint ? fold_text(o.hint).includes(q) : false));
}

export function OptionList({
  options,
  value,
  onPick,
  search,
  label,
  multi,
  emptyHint = 'Try another word.',
}: {
  options: Option[];
  value: string | string[] | null | undefined;
  onPick: (v: string) => void;
  search?: string;
  label?: string;
  multi?: boolean;
  emptyHint?: string;
}) {
  const [text, setText] = useState('');
  const shown = useMemo(() => (search ? filter_options(options, text) : options), [options, text, search]);
  const chosen = (v: string) => (Array.isArray(value) ? value.includes(v) : value === v);
  const start = Math.max(
    0,
    shown.findIndex((o) => chosen(o.value)),
  );
  const [active, setActive] = useState(start);
  const listRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  // A new text (not a new list of options) starts the active option afresh.
  const restart = useEffectEvent(() => setActive(search && text ? shown.findIndex((o) => !o.disabled) : start));
  useEffect(() => restart(), [text]);
  useEffect(() => {
    if (search) searchRef.current?.focus();
    else listRef.current?.focus();
  }, [search]);
  useEffect(() => {
    listRef.current?.querySelector(`[data-index="${active}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [active]);
  const step = (dir: number) => {
    const n = shown.length;
    if (n === 0) return;
    for (let k = 1; k <= n; k++) {
      const i = (((active + dir * k) % n) + n) % n;
      if (!shown[i].disabled) {
        setActive(i);
        return;
      }
    }
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      step(1);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      step(-1);
    } else if (e.key === 'Home') {
      e.preventDefault();
      setActive(shown.findIndex((o) => !o.disabled));
    } else if (e.key === 'End') {
      e.preventDefault();
      for (let i = shown.length - 1; i >= 0; i--)
        if (!shown[i].disabled) {
          setActive(i);
          break;
        }
    } else if (e.key === 'Enter' || (e.key === ' ' && !search)) {
      const o = shown[active];
      if (o && !o.disabled) {
        e.preventDefault();
        onPick(o.value);
      }
    }
  };
  let lastGroup: string | undefined;
  return (
    // eslint-disable-next-line jsx-a11y/no-static-element-interactions -- the keys pressed in the search field or on an option reach the list here
    <div className="a-options" onKeyDown={onKey}>
      {search ? (
        <div className="a-options__search">
          <SearchInput value={text} onChange={setText} placeholder={search} inputRef={searchRef} />
        </div>
      ) : null}
      {/* The list holds the options alone: with none to show, what is said of it stands beside it. */}
      {shown.length === 0 ? (
        <div className="a-options__empty">
          <div className="a-options__empty-title">Nothing found</div>
          <div>{emptyHint}</div>
        </div>
      ) : null}
      <div ref={listRef} className="a-options__list" role="listbox" aria-label={label} aria-multiselectable={multi || undefined} tabIndex={search ? -1 : 0}>
        {shown.map((o, i) => {
          const title = o.group && o.group !== lastGroup ? o.group : undefined;
          lastGroup = o.group;
          return (
            <div key={o.value}>
              {title ? <div className="a-options__group">{title}</div> : null}
              {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/interactive-supports-focus -- the focus stays in the list or its search field, which moves the active option with the keys */}
              <div
                role="option"
                data-index={i}
                aria-selected={chosen(o.value)}
                aria-disabled={o.disabled || undefined}
                className={'a-option' + (i === active ? ' a-option--active' : '') + (o.disabled ? ' a-option--disabled' : '')}
                onPointerMove={() => !o.disabled && setActive(i)}
                onClick={() => !o.disabled && onPick(o.value)}
              >
                {o.lead ?? (o.flag ? <Flag code={o.flag} height={16} /> : o.icon ? <Icon name={o.icon} size={15} /> : null)}
                <span className="a-option__label">{o.label}</span>
                {o.hint ? <span className="a-option__hint">{o.hint}</span> : null}
                {o.add ? <Icon name="plus" size={13} className="a-option__mark" label="Add" /> : chosen(o.value) ? <Icon name="check" size={13} className="a-option__mark" /> : null}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}
