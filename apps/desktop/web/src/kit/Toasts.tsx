import { create } from 'zustand';
import { useEffect } from 'react';
import { Icon, type IconName } from './Icon';
import { IconButton } from './Button';

export type Toast = { text: string; icon?: IconName; tone?: 'danger'; action?: { label: string; run: () => void } };
type Shown = Toast & { id: number };

const LIFE = 6000;
const LIFE_WITH_ACTION = 10_000;
const MAX_SHOWN = 3;

type ToastState = { toasts: Shown[]; push: (t: Toast) => number; dismiss: (id: number) => void };
let seq = 1;

export const toast_store = create<ToastState>((set) => ({
  toasts: [],
  push: (t) => {
    const id = seq++;
    set((s) => ({ toasts: [...s.toasts, { ...t, id }].slice(-MAX_SHOWN) }));
    return id;
  },
  dismiss: (id) => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })),
}));

export function show_toast(t: Toast): number {
  return toast_store.getState().push(t);
}

export function useToast(): (t: Toast) => number {
  return toast_store((s) => s.push);
}

function ToastView({ t }: { t: Shown }) {
  const dismiss = toast_store((s) => s.dismiss);
  useEffect(() => {
    const timer = setTimeout(() => dismiss(t.id), t.action ? LIFE_WITH_ACTION : LIFE);
    return () => clearTimeout(timer);
  }, [t.id, t.action, dismiss]);
  return (
    <div className={'a-toast' + (t.tone === 'danger' ? ' a-toast--danger' : '')} role={t.tone === 'danger' ? 'alert' : 'status'}>
      {t.icon ? <Icon name={t.icon} size={16} /> : null}
      <span className="a-toast__text">{t.text}</span>
      {t.action ? (
        <button
          type="button"
          className="a-toast__action"
          onClick={() => {
            dismiss(t.id);
            t.action!.run();
          }}
        >
          {t.action.label}
        </button>
      ) : null}
      <IconButton label="Close" icon="x" size="sm" className="a-toast__close" onClick={() => dismiss(t.id)} />
    </div>
  );
}

export function Toasts() {
  const toasts = toast_store((s) => s.toasts);
  return (
    <div className="a-toasts" aria-live="polite">
      {toasts.map((t) => (
        <ToastView key={t.id} t={t} />
      ))}
    </div>
  );
}
