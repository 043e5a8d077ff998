import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export type UiState = {
  narrow: boolean;
  platform: 'iphone' | 'ipad' | 'mac';
  country: Record<string, string>;
  stores: Record<string, ('ios' | 'play')[]>;
  table: Record<string, unknown>;
  lastApp: number | string | null;
  researchCountry: string | null;
  chartsCategory: string;
};

export const UI_START: UiState = {
  narrow: false,
  platform: 'iphone',
  country: {},
  stores: {},
  table: {},
  lastApp: null,
  researchCountry: null,
  chartsCategory: '6007',
};

type UiStore = UiState & { set: (patch: Partial<UiState>) => void };

// Kept in local storage under "velmora-ui" as {state, version}; a record of another version is ignored.
export const ui_store = create<UiStore>()(
  persist(
    (set) => ({
      ...UI_START,
      set: (patch) => set(patch),
    }),
    {
      name: 'velmora-ui',
      version: 1,
      storage: createJSONStorage(() => localStorage),
      partialize: ({ set: _set, ...state }) => state,
      migrate: () => ({ ...UI_START }),
    },
  ),
);

export const useUi = ui_store;
