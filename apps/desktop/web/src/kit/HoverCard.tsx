import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Popover } from './Popover';

export function HoverCard({
  card,
  children,
  width = 300,
  delay = 350,
  onOpen,
}: {
  card: () => ReactNode;
  children: ReactNode;
  width?: number;
  delay?: number;
  onOpen?: () => boolean;
}) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const later = (o: boolean, ms: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpen(o), ms);
  };
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <>
      <span
        ref={anchor}
        className="a-hovercard__anchor"
        onPointerEnter={() => later(true, delay)}
        onPointerLeave={() => later(false, 140)}
        onFocus={() => later(true, delay)}
        onBlur={() => later(false, 140)}
        onClickCapture={(e) => {
          clearTimeout(timer.current);
          if (onOpen?.()) {
            e.preventDefault();
            e.stopPropagation();
            setOpen(false);
          } else setOpen(true);
        }}
      >
        {children}
      </span>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={width} label="App" className="a-hovercard">
        <div onPointerEnter={() => clearTimeout(timer.current)} onPointerLeave={() => later(false, 140)}>
          {open ? card() : null}
        </div>
      </Popover>
    </>
  );
}
