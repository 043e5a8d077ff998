// The layer stack: every open pop-over and dialog registers here; only the top-most one reacts to
// Escape and to a pointer press outside itself and its anchor.
import { useEffect, useRef } from 'react';

type Layer = {
  id: number;
  element: () => HTMLElement | null;
  anchor: () => HTMLElement | null;
  onClose: () => void;
  closeOnOutside: boolean;
  closeOnEscape: boolean;
};

const stack: Layer[] = [];
let nextId = 1;
let installed = false;

function install() {
  if (installed) return;
  installed = true;
  document.addEventListener(
    'keydown',
    (e) => {
      if (e.key !== 'Escape' || stack.length === 0) return;
      const top = stack[stack.length - 1];
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      if (top.closeOnEscape) top.onClose();
    },
    true,
  );
  document.addEventListener(
    'pointerdown',
    (e) => {
      if (stack.length === 0) return;
      const top = stack[stack.length - 1];
      const target = e.target as Node | null;
      if (!target) return;
      if (top.element()?.contains(target) || top.anchor()?.contains(target)) return;
      if (top.closeOnOutside) top.onClose();
    },
    true,
  );
}

export function layer_count(): number {
  return stack.length;
}

export function useLayer(
  open: boolean,
  element: React.RefObject<HTMLElement | null>,
  onClose: () => void,
  options: { anchor?: React.RefObject<HTMLElement | null>; closeOnOutside?: boolean; closeOnEscape?: boolean } = {},
) {
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const opts = useRef(options);
  opts.current = options;
  useEffect(() => {
    if (!open) return;
    install();
    const layer: Layer = {
      id: nextId++,
      element: () => element.current,
      anchor: () => opts.current.anchor?.current ?? null,
      onClose: () => closeRef.current(),
      get closeOnOutside() {
        return opts.current.closeOnOutside !== false;
      },
      get closeOnEscape() {
        return opts.current.closeOnEscape !== false;
      },
    };
    stack.push(layer);
    return () => {
      const i = stack.findIndex((l) => l.id === layer.id);
      if (i >= 0) stack.splice(i, 1);
    };
  }, [open, element]);
}

// True while any dialog (not a pop-over) is open; shortcuts and history buttons wait for it.
let dialogs = 0;
export function dialog_open(): boolean {
  return dialogs > 0;
}
export function useDialogCount(open: boolean) {
  useEffect(() => {
    if (!open) return;
    dialogs++;
    return () => {
      dialogs--;
    };
  }, [open]);
}
