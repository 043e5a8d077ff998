import { useEffect, useMemo, useState, type ComponentType } from 'react';
import { OpenFailed, Opening } from './BootGate';

// A part of the UI that is a file of its own in the build (the app's frame, the first steps):
// the opening splash stays until its file is loaded and ready, then the part is shown in one go.
// Not React's Suspense: content that follows a shown fallback is held back for a moment.
export function LoadedPart({ load }: { load: () => Promise<ComponentType> }) {
  const [state, setState] = useState<{ part?: ComponentType; error?: unknown }>({});
  const [attempt, setAttempt] = useState(0);
  // Asked for as the part is first drawn, not after (an effect runs once the frame is shown).
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `attempt` is read by nothing: a new one asks for the part again after a failed load
  const loading = useMemo(() => load(), [load, attempt]);
  useEffect(() => {
    let current = true;
    loading.then(
      (part) => current && setState({ part }),
      (error: unknown) => current && setState({ error }),
    );
    return () => {
      current = false;
    };
  }, [loading]);
  if (state.part) return <state.part />;
  if (state.error !== undefined)
    return (
      <OpenFailed
        error={state.error}
        again={() => {
          setState({});
          setAttempt((n) => n + 1);
        }}
      />
    );
  return <Opening />;
}
