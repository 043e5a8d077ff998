import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { Icon, BrandIcon, type IconName, type BrandName } from './Icon';
import { Loader } from './small';
import { useBusy } from './busy';

export type ButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'> & {
  kind?: 'plain' | 'main' | 'ghost' | 'danger';
  size?: 'sm' | 'md' | 'lg' | 'xl';
  icon?: IconName;
  brand?: BrandName;
  iconRight?: IconName;
  loading?: boolean;
  pressed?: boolean;
  block?: boolean;
  type?: 'button' | 'submit' | 'reset';
  children?: ReactNode;
};

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { kind = 'plain', size = 'md', icon, brand, iconRight, loading, pressed, block, type = 'button', className, children, disabled, ...rest },
  ref,
) {
  const iconSize = size === 'xl' ? 20 : size === 'lg' ? 18 : 15;
  const square = children === undefined || children === null || children === false;
  const cls = [
    'a-button',
    `a-button--${kind}`,
    `a-button--${size}`,
    square ? 'a-button--square' : '',
    block ? 'a-button--block' : '',
    pressed ? 'a-button--pressed' : '',
    className ?? '',
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <button
      ref={ref}
      type={type}
      className={cls}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      aria-pressed={pressed === undefined ? undefined : pressed}
      {...rest}
    >
      {loading ? <Loader size={iconSize} label="Working" /> : icon ? <Icon name={icon} size={iconSize} /> : brand ? <BrandIcon name={brand} size={iconSize} /> : null}
      {square ? null : <span className="a-button__text">{children}</span>}
      {iconRight ? <Icon name={iconRight} size={12} className="a-button__right" /> : null}
    </button>
  );
});

export const IconButton = forwardRef<HTMLButtonElement, ButtonProps & { label: string }>(function IconButton({ label, kind = 'ghost', ...rest }, ref) {
  return <Button ref={ref} kind={kind} title={label} aria-label={label} {...rest} />;
});

// A button whose click starts a piece of work: it shows that it is working until the work ends.
export function WorkButton({ onClick, ...rest }: Omit<ButtonProps, 'onClick' | 'loading'> & { onClick: () => Promise<unknown> }) {
  const [busy, during] = useBusy();
  return <Button {...rest} loading={busy} onClick={() => void during(onClick)} />;
}
