import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useLayer } from './layers';

export type PopoverProps = {
  anchor: React.RefObject<HTMLElement | null>;
  open: boolean;
  onClose: () => void;
  align?: 'start' | 'end';
  width?: number;
  gap?: number;
  role?: string;
  label?: string;
  className?: string;
  children: ReactNode;
};

type Place = { left: number; top: number; maxHeight: number };

export function place_popover(
  anchor: { left: number; right: number; top: number; bottom: number },
  contentHeight: number,
  width: number,
  win: { width: number; height: number },
  align: 'start' | 'end',
  gap: number,
): Place {
  const below = win.height - anchor.bottom - gap - 12;
  const above = anchor.top - gap - 12;
  const up = contentHeight > below && above > below;
  const room = Math.max(160, up ? above : below);
  let left = align === 'end' ? anchor.right - width : anchor.left;
  left = Math.max(8, Math.min(left, win.width - width - 8));
  const height = Math.min(contentHeight, room);
  const top = up ? anchor.top - gap - height : anchor.bottom + gap;
  return { left, top, maxHeight: room };
}

export function Popover({ anchor, open, onClose, align = 'start', width, gap = 6, role = 'dialog', label, className, children }: PopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Place | null>(null);
  useLayer(open, ref, onClose, { anchor });
  useLayoutEffect(() => {
    if (!open) {
      setPlace(null);
      return;
    }
    const update = () => {
      const a = anchor.current?.getBoundingClientRect();
      const el = ref.current;
      if (!a || !el) return;
      const w = width ?? el.offsetWidth;
      setPlace(place_popover(a, el.scrollHeight, w, { width: window.innerWidth, height: window.innerHeight }, align, gap));
    };
    update();
    window.addEventListener('resize', update);
    window.addEventListener('scroll', update, true);
    let ro: ResizeObserver | undefined;
    if (typeof ResizeObserver !== 'undefined' && ref.current) {
      ro = new ResizeObserver(update);
      ro.observe(ref.current);
    }
    return () => {
      window.removeEventListener('resize', update);
      window.removeEventListener('scroll', update, true);
      ro?.disconnect();
    };
  }, [open, anchor, align, width, gap]);
  if (!open) return null;
  return createPortal(
    <div
      ref={ref}
      className={'a-popover' + (className ? ' ' + className : '')}
      role={role}
      aria-label={label}
      style={{
        width,
        left: place?.left ?? 0,
        top: place?.top ?? 0,
        maxHeight: place?.maxHeight,
        visibility: place ? 'visible' : 'hidden',
      }}
    >
      {children}
    </div>,
    document.body,
  );
}
