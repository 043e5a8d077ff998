// The page of a product, keyword or competitor that is no longer in the library.
import { useNavigate } from '../../frame/context';
import { open_dialog } from '../../frame/dialog_store';
import { Button } from '../../kit/Button';
import { EmptyState } from '../../kit/small';
import { Page } from '../../parts/small';

export function RemovedAppPage() {
  const navigate = useNavigate();
  return (
    <Page title="Not here any more">
      <EmptyState
        icon="storefront"
        title="This app was removed"
        text="If that was a mistake, Undo is in Settings, Data and backup."
        actions={
          <>
            <Button kind="main" onClick={() => navigate('/overview')}>
              Go to Overview
            </Button>
            <Button onClick={() => open_dialog({ what: 'add-app' })}>Add an app</Button>
          </>
        }
      />
    </Page>
  );
}
