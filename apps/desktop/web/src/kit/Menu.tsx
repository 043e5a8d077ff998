import { cloneElement, useEffect, useEffectEvent, useRef, useState, type ReactElement } from 'react';
import { Popover } from './Popover';
import { Icon, BrandIcon, type IconName, type BrandName } from './Icon';
import { Kbd } from './small';

export type MenuItem = {
  label: string;
  icon?: IconName;
  brand?: BrandName;
  hint?: string;
  danger?: boolean;
  disabled?: boolean;
  separator?: boolean;
  onSelect: () => void;
};

type TriggerProps = { onClick?: (e: React.MouseEvent) => void; 'aria-expanded'?: boolean; 'aria-haspopup'?: string; ref?: unknown };

export function Menu({
  trigger,
  items,
  align = 'end',
  width = 220,
  label,
  open: controlled,
  onOpenChange,
  anchorRef,
}: {
  trigger?: ReactElement<TriggerProps>;
  items: MenuItem[];
  align?: 'start' | 'end';
  width?: number;
  label?: string;
  open?: boolean;
  onOpenChange?: (o: boolean) => void;
  anchorRef?: React.RefObject<HTMLElement | null>;
}) {
  const [own, setOwn] = useState(false);
  const open = controlled ?? own;
  const setOpen = (o: boolean) => {
    setOwn(o);
    onOpenChange?.(o);
  };
  const ownAnchor = useRef<HTMLElement>(null);
  const anchor = anchorRef ?? ownAnchor;
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const enabled = items.map((it, i) => (it.disabled ? -1 : i)).filter((i) => i >= 0);
  // As the menu opens (not as its items change), its first enabled item takes the focus.
  const focus_first = useEffectEvent(() => refs.current[enabled[0]]?.focus());
  useEffect(() => {
    if (open) setTimeout(focus_first, 0);
  }, [open]);
  const close = () => {
    setOpen(false);
    anchor.current?.focus();
  };
  const move = (from: number, dir: number) => {
    const at = enabled.indexOf(from);
    const next = enabled[(at + dir + enabled.length) % enabled.length];
    refs.current[next]?.focus();
  };
  return (
    <>
      {trigger
        ? cloneElement(trigger, {
            ref: ownAnchor,
            'aria-haspopup': 'menu',
            'aria-expanded': open,
            onClick: (e: React.MouseEvent) => {
              trigger.props.onClick?.(e);
              setOpen(!open);
            },
          })
        : null}
      <Popover anchor={anchor} open={open} onClose={close} align={align} width={width} role="menu" label={label}>
        <div className="a-menu">
          {items.map((it, i) => (
            <div key={i}>
              {it.separator ? <hr className="a-menu__rule" /> : null}
              <button
                ref={(el) => {
                  refs.current[i] = el;
                }}
                type="button"
                role="menuitem"
                disabled={it.disabled}
                className={'a-menu__item' + (it.danger ? ' a-menu__item--danger' : '')}
                onKeyDown={(e) => {
                  if (e.key === 'ArrowDown') {
                    e.preventDefault();
                    move(i, 1);
                  } else if (e.key === 'ArrowUp') {
                    e.preventDefault();
                    move(i, -1);
                  }
                }}
                onClick={() => {
                  close();
                  it.onSelect();
                }}
              >
                {it.icon ? <Icon name={it.icon} size={17} /> : it.brand ? <BrandIcon name={it.brand} size={17} /> : <span className="a-menu__blank" />}
                <span className="a-menu__label">{it.label}</span>
                {it.hint ? <Kbd>{it.hint}</Kbd> : null}
              </button>
            </div>
          ))}
        </div>
      </Popover>
    </>
  );
}
