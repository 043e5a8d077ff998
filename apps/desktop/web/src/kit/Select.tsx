import { useRef, useState, type ReactNode } from 'react';
import { Popover } from './Popover';
import { OptionList, type Option } from './OptionList';
import { Icon, type IconName } from './Icon';
import { Flag } from './small';

export function Select({
  value,
  options,
  onChange,
  search,
  placeholder = 'Choose',
  label,
  icon,
  size = 'md',
  disabled,
  footer,
  width = 260,
  align = 'start',
  block,
  emptyHint = 'Try another word.',
}: {
  value: string | null | undefined;
  options: Option[];
  onChange: (v: string) => void;
  search?: string;
  placeholder?: string;
  label: string;
  icon?: IconName;
  size?: 'sm' | 'md' | 'lg';
  disabled?: boolean;
  footer?: (close: () => void) => ReactNode;
  width?: number;
  align?: 'start' | 'end';
  block?: boolean;
  emptyHint?: string;
}) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const chosen = options.find((o) => o.value === value);
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  return (
    <>
      <button
        ref={button}
        type="button"
        className={`a-select a-select--${size}` + (block ? ' a-select--block' : '') + (open ? ' a-select--open' : '')}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={`${label}: ${chosen ? chosen.label : placeholder}`}
        data-label={label}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' && !open) {
            e.preventDefault();
            setOpen(true);
          }
        }}
      >
        {chosen?.lead ?? (chosen?.flag ? <Flag code={chosen.flag} /> : chosen?.icon ? <Icon name={chosen.icon} size={15} /> : icon ? <Icon name={icon} size={15} /> : null)}
        <span className={'a-select__text' + (chosen ? '' : ' a-select__text--placeholder')}>{chosen ? chosen.label : placeholder}</span>
        <Icon name="caret-up-down" size={13} className="a-select__caret" />
      </button>
      <Popover anchor={button} open={open} onClose={close} align={align} width={width} role="dialog" label={label}>
        <OptionList
          options={options}
          value={value}
          search={search}
          label={label}
          emptyHint={emptyHint}
          onPick={(v) => {
            close();
            onChange(v);
          }}
        />
        {footer ? <div className="a-select__footer">{footer(close)}</div> : null}
      </Popover>
    </>
  );
}
