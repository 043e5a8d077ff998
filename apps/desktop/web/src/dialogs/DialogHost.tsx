import { lazy, Suspense } from 'react';
import { useDialog } from '../frame/dialog_store';
import { CrashReportDialog, NotificationsAsk } from './asks';

// The dialogs asked for by name are a file of their own, loaded as the first of them opens (or
// once the first screen is quiet, see warm_app_pages): the window's first screen does not wait
// for their code. The two asks below may show at the start, and stay here.
export const load_dialogs = () => import('./OpenDialog');
const OpenDialog = lazy(() => load_dialogs().then((m) => ({ default: m.OpenDialog })));

export function DialogHost() {
  const asked = useDialog() !== null;
  return (
    <>
      {asked ? (
        <Suspense fallback={null}>
          <OpenDialog />
        </Suspense>
      ) : null}
      <NotificationsAsk />
      <CrashReportDialog />
    </>
  );
}
