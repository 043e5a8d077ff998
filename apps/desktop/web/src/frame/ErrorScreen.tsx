import { useEffect } from 'react';
import { EmptyState } from '../kit/small';
import { Button } from '../kit/Button';
import { report_crash } from './query';

export function ErrorScreen({ error, reset }: { error: unknown; reset?: () => void }) {
  useEffect(() => {
    report_crash(error);
  }, [error]);
  return (
    <div className="d-error-screen">
      <EmptyState
        icon="warning-circle"
        title="This page could not be shown"
        text="Your data is fine. Try again, or open another page."
        actions={
          <Button icon="arrows-clockwise" onClick={() => reset?.()}>
            Try again
          </Button>
        }
      />
    </div>
  );
}
