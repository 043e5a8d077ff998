import { useEffect, useState, type RefObject } from 'react';

// Whether the element is wider than its box (it scrolls sideways), kept true as it and its
// children change size. `content` names what it holds: a new value looks at its children anew.
export function useOverflows(ref: RefObject<HTMLElement | null>, content: unknown): boolean {
  const [overflows, setOverflows] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const check = () => setOverflows(el.scrollWidth > el.clientWidth + 1);
    const observer = new ResizeObserver(check);
    observer.observe(el);
    for (const child of el.children) observer.observe(child);
    check();
    return () => observer.disconnect();
  }, [ref, content]);
  return overflows;
}
