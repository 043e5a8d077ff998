import { useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useDialogCount, useLayer } from './layers';
import { IconButton } from './Button';

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function Dialog({
  open,
  onClose,
  title,
  description,
  children,
  footer,
  width = 560,
  side,
  locked,
  className,
}: {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  width?: number;
  side?: boolean;
  locked?: boolean;
  className?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useLayer(open, ref, onClose, { closeOnOutside: !locked, closeOnEscape: !locked });
  useDialogCount(open);
  // The element that had the focus as the dialog opens, taken while it renders: a field of the
  // body that focuses itself (autoFocus) does so before the dialog's effects run.
  const opener = useRef<HTMLElement | null>(null);
  const shown = useRef(false);
  if (open && !shown.current && typeof document !== 'undefined') opener.current = document.activeElement as HTMLElement | null;
  shown.current = open;
  useEffect(() => {
    if (!open) return;
    const el = ref.current;
    const before = opener.current && !el?.contains(opener.current) ? opener.current : null;
    const target =
      el?.querySelector<HTMLElement>('[data-autofocus]') ??
      el?.querySelector<HTMLElement>('.a-dialog__body input, .a-dialog__body textarea') ??
      el;
    target?.focus();
    return () => {
      if (before && document.contains(before)) before.focus();
    };
  }, [open]);
  if (!open) return null;
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== 'Tab' || !ref.current) return;
    const all = [...ref.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (all.length === 0) return;
    const first = all[0];
    const last = all[all.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };
  return createPortal(
    <div className={'a-overlay' + (side ? ' a-overlay--side' : '')}>
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions -- a dialog takes its keys (Escape, Tab kept inside) */}
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={'a-dialog' + (side ? ' a-dialog--side' : '') + (className ? ' ' + className : '')}
        style={side ? undefined : { width: `min(${width}px, calc(100vw - 48px))` }}
        onKeyDown={onKeyDown}
      >
        <div className="a-dialog__head">
          <div>
            <h2 id={titleId} className="t-h3">
              {title}
            </h2>
            {description ? <p className="a-dialog__description">{description}</p> : null}
          </div>
          {locked ? null : <IconButton label="Close" icon="x" onClick={onClose} />}
        </div>
        <div className="a-dialog__body">{children}</div>
        {footer ? <div className="a-dialog__foot">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
