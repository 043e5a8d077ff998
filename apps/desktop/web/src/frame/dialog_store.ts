import { create } from 'zustand';

export type DialogRequest = {
  what: 'add-app' | 'add-rival' | 'add-keywords' | 'note' | 'import' | 'link-app' | 'rename' | 'close' | 'search';
  product?: number | string;
  store?: 'ios' | 'play';
  link?: number | string;
  kind?: 'idea' | 'unreleased';
  text?: string;
  countries?: string[];
  day?: string;
  id?: number | string;
  // The keyword (not the tracked row) a note is written on.
  keyword?: number | string | null;
};

export const dialog_store = create<{ open: DialogRequest | null }>(() => ({ open: null }));

export function open_dialog(request: DialogRequest): void {
  dialog_store.setState({ open: request });
}

export function close_dialog(): void {
  dialog_store.setState({ open: null });
}

export const useDialog = () => dialog_store((s) => s.open);
