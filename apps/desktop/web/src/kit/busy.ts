import { useState } from 'react';

// A flag that is on while a piece of work runs: `during(work)` sets it for the work's time, also
// when the work fails, and answers what the work answers.
export function useBusy(): [boolean, <T>(work: () => Promise<T>) => Promise<T>] {
  const [busy, setBusy] = useState(false);
  const during = async <T,>(work: () => Promise<T>): Promise<T> => {
    setBusy(true);
    try {
      return await work();
    } finally {
      setBusy(false);
    }
  };
  return [busy, during];
}
