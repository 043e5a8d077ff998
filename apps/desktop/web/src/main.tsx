// First: the boot answer is asked for before the libraries below are even set up.
import { early_boot } from './frame/early_boot';
import { StrictMode, type ComponentType } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './styles/font.css';
import './styles/tokens.css';
import './styles/kit.css';
import './styles/app.css';
import { query_client, report_crash } from './frame/query';
import { Toasts } from './kit/Toasts';
import { pause_when_hidden } from './kit/motion';
import { boot_query, BootGate } from './frame/BootGate';
import { LoadedPart } from './frame/LoadedPart';

// One load at a time of a file of the build; a failed one is tried again when asked again.
function once<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () =>
    (loading ??= load().catch((e: unknown) => {
      loading = null;
      throw e;
    }));
}

// The app's frame with its screens and the first steps are files of their own in the build:
// the first screen loads only the one it shows.
const load_app_frame = once((): Promise<ComponentType> => {
  // The overview, the first screen of a start at the start address or at the overview's, loads
  // beside the frame's files rather than once the router has found it.
  const at = window.location.hash.replace(/^#\/?/, '');
  if (at === '' || at === 'overview' || at.startsWith('overview?')) void import('./screens/overview/OverviewScreen').catch(() => {});
  return import('./frame/app_frame').then((m) => m.ready_app_frame());
});
const load_first_steps = once((): Promise<ComponentType> => import('./onboarding/FirstSteps').then((m) => m.FirstSteps));

// The boot answer asked for first is the boot query's first answer (a retry asks again), and the
// files of the screen it leads to start loading the moment it is there.
let first_boot: typeof early_boot | null = early_boot;
query_client
  .fetchQuery({
    ...boot_query(),
    queryFn: () => {
      const answer = first_boot ?? boot_query().queryFn();
      first_boot = null;
      return answer;
    },
  })
  .then((boot) => (boot.settings.onboarded ? load_app_frame() : load_first_steps()))
  .catch(() => {});
import { show_shell_toasts } from './frame/shell_toasts';

window.addEventListener('error', (e) => report_crash(e.error ?? e.message));
pause_when_hidden();
show_shell_toasts();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={query_client}>
      <Toasts />
      <BootGate app={() => <LoadedPart key="app" load={load_app_frame} />} onboarding={() => <LoadedPart key="onboarding" load={load_first_steps} />} />
    </QueryClientProvider>
  </StrictMode>,
);
