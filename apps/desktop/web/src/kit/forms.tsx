import { forwardRef, useId, useRef, type InputHTMLAttributes, type ReactNode, type TextareaHTMLAttributes } from 'react';
import { Icon, type IconName } from './Icon';
import { Kbd } from './small';

type FieldProps = { label: ReactNode; hint?: ReactNode; error?: ReactNode; hideLabel?: boolean };

export function Field({ label, hint, error, hideLabel, id, children }: FieldProps & { id: string; children: ReactNode }) {
  return (
    <div className={'a-field' + (error ? ' a-field--error' : '')}>
      <label htmlFor={id} className={'a-field__label' + (hideLabel ? ' a-visually-hidden' : '')}>
        {label}
      </label>
      {children}
      {error ? (
        <div id={id + '-line'} className="a-field__error" role="alert">
          {error}
        </div>
      ) : hint ? (
        <div id={id + '-line'} className="a-field__hint">
          {hint}
        </div>
      ) : null}
    </div>
  );
}

type TextInputProps = FieldProps &
  Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> & { icon?: IconName; size?: 'md' | 'lg'; after?: ReactNode };

export const TextInput = forwardRef<HTMLInputElement, TextInputProps>(function TextInput(
  { label, hint, error, hideLabel, icon, size = 'md', after, id, className, ...rest },
  ref,
) {
  const auto = useId();
  const fid = id ?? auto;
  return (
    <Field label={label} hint={hint} error={error} hideLabel={hideLabel} id={fid}>
      <div className={`a-input a-input--${size}` + (className ? ' ' + className : '')}>
        {icon ? <Icon name={icon} size={size === 'lg' ? 18 : 15} className="a-input__icon" /> : null}
        <input ref={ref} id={fid} aria-describedby={error || hint ? fid + '-line' : undefined} aria-invalid={error ? true : undefined} {...rest} />
        {after}
      </div>
    </Field>
  );
});

export const TextArea = forwardRef<HTMLTextAreaElement, FieldProps & TextareaHTMLAttributes<HTMLTextAreaElement>>(function TextArea(
  { label, hint, error, hideLabel, id, ...rest },
  ref,
) {
  const auto = useId();
  const fid = id ?? auto;
  return (
    <Field label={label} hint={hint} error={error} hideLabel={hideLabel} id={fid}>
      <textarea ref={ref} id={fid} className="a-textarea" aria-describedby={error || hint ? fid + '-line' : undefined} {...rest} />
    </Field>
  );
});

export function SearchInput({
  value,
  onChange,
  placeholder,
  label,
  autoFocus,
  kbd,
  size = 'md',
  maxLength,
  onKeyDown,
  inputRef,
}: {
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  label?: string;
  autoFocus?: boolean;
  kbd?: string;
  size?: 'md' | 'lg';
  maxLength?: number;
  onKeyDown?: React.KeyboardEventHandler<HTMLInputElement>;
  inputRef?: React.RefObject<HTMLInputElement | null>;
}) {
  const own = useRef<HTMLInputElement>(null);
  const ref = inputRef ?? own;
  return (
    <div className={`a-input a-input--${size} a-search`}>
      <Icon name="magnifying-glass" size={size === 'lg' ? 18 : 15} className="a-input__icon" />
      <input
        ref={ref}
        type="text"
        value={value}
        placeholder={placeholder}
        aria-label={label ?? placeholder ?? 'Search'}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoFocus={autoFocus}
        maxLength={maxLength}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {value ? (
        <button
          type="button"
          className="a-search__clear"
          aria-label="Clear"
          title="Clear"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            onChange('');
            ref.current?.focus();
          }}
        >
          <Icon name="x" size={12} />
        </button>
      ) : kbd ? (
        <Kbd>{kbd}</Kbd>
      ) : null}
    </div>
  );
}

export function Checkbox({
  checked,
  onChange,
  label,
  hideLabel,
  some,
  disabled,
  radio,
  name,
}: {
  checked: boolean;
  onChange: (v: boolean) => void;
  label: ReactNode;
  hideLabel?: boolean;
  some?: boolean;
  disabled?: boolean;
  radio?: boolean;
  name?: string;
}) {
  return (
    <label className={'a-check' + (radio ? ' a-check--radio' : '') + (disabled ? ' a-check--disabled' : '')}>
      <input
        type={radio ? 'radio' : 'checkbox'}
        name={name}
        checked={checked}
        disabled={disabled}
        ref={(el) => {
          if (el && !radio) el.indeterminate = !!some && !checked;
        }}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className={hideLabel ? 'a-visually-hidden' : 'a-check__label'}>{label}</span>
    </label>
  );
}

export function Switch({ checked, onChange, label, disabled }: { checked: boolean; onChange: (v: boolean) => void; label: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={'a-switch' + (checked ? ' a-switch--on' : '')}
      onClick={() => onChange(!checked)}
    >
      <span className="a-switch__thumb" />
    </button>
  );
}

export function RangeSlider({
  value,
  onChange,
  min = 0,
  max = 100,
  label,
}: {
  value: [number, number];
  onChange: (v: [number, number]) => void;
  min?: number;
  max?: number;
  label: string;
}) {
  const [low, high] = value;
  return (
    <div className="a-range">
      <input type="range" min={min} max={max} value={low} aria-label={`${label}, lowest`} onChange={(e) => onChange([Math.min(Number(e.target.value), high), high])} />
      <input type="range" min={min} max={max} value={high} aria-label={`${label}, highest`} onChange={(e) => onChange([low, Math.max(Number(e.target.value), low)])} />
    </div>
  );
}

export type SegmentedItem = { id: string; label: ReactNode; icon?: IconName; count?: number; disabled?: boolean };

export function Segmented({
  items,
  value,
  onChange,
  label,
  size = 'md',
}: {
  items: SegmentedItem[];
  value: string;
  onChange: (id: string) => void;
  label: string;
  size?: 'sm' | 'md';
}) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const move = (from: number, dir: number) => {
    const n = items.length;
    for (let k = 1; k <= n; k++) {
      const i = (from + dir * k + n * k) % n;
      if (!items[i].disabled) {
        onChange(items[i].id);
        refs.current[i]?.focus();
        return;
      }
    }
  };
  return (
    <div className={`a-segmented a-segmented--${size}`} role="tablist" aria-label={label}>
      {items.map((it, i) => (
        <button
          key={it.id}
          ref={(el) => {
            refs.current[i] = el;
          }}
          type="button"
          role="tab"
          aria-selected={it.id === value}
          tabIndex={it.id === value ? 0 : -1}
          disabled={it.disabled}
          className={'a-segmented__item' + (it.id === value ? ' a-segmented__item--on' : '')}
          onClick={() => onChange(it.id)}
          onKeyDown={(e) => {
            if (e.key === 'ArrowRight') {
              e.preventDefault();
              move(i, 1);
            } else if (e.key === 'ArrowLeft') {
              e.preventDefault();
              move(i, -1);
            }
          }}
        >
          {it.icon ? <Icon name={it.icon} size={15} /> : null}
          <span>{it.label}</span>
          {it.count !== undefined ? <span className="a-segmented__count">{it.count}</span> : null}
        </button>
      ))}
    </div>
  );
}
