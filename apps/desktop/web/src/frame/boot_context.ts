import { createContext, useContext, useMemo } from 'react';
import type { BootAnswer, Country, Library } from './answer_schemas';
import { useEngineQuery } from './query';

// What the first screens read of the boot answer. Kept apart from the router's hooks in
// context.ts, so that the onboarding screen and the boot gate load without the router.
export const BootContext = createContext<BootAnswer | null>(null);

export function useBoot(): BootAnswer {
  const b = useContext(BootContext);
  if (!b) throw new Error('The boot answer is not there yet.');
  return b;
}

export function useSettings() {
  return useBoot().settings;
}

export function useLibrary(): Library {
  const boot = useBoot();
  const q = useEngineQuery('library', {}, { initialData: boot.library, staleTime: 0 });
  return q.data ?? boot.library;
}

export function country_name(countries: Country[], code: string): string {
  return countries.find((c) => c.code === code.toLowerCase())?.name ?? code.toUpperCase();
}

export function useCountries() {
  const all = useBoot().countries;
  return useMemo(
    () => ({
      all,
      name: (code: string) => country_name(all, code),
      get: (code: string) => all.find((c) => c.code === code.toLowerCase()),
    }),
    [all],
  );
}
