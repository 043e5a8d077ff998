import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useQuery } from '@tanstack/react-query';
import { call_engine } from '../frame/bridge';
import { shell_api } from '../frame/bridge';
import { close_dialog } from '../frame/dialog_store';
import { is_mac } from '../frame/host';
import { run_action, useEngineQuery } from '../frame/query';
import { useBusy } from '../kit/busy';
import { useBoot } from '../frame/context';
import type { Answer, Status } from '../frame/answer_schemas';
import { useDialogCount, useLayer } from '../kit/layers';
import { Icon, type IconName } from '../kit/Icon';
import { LogoMark } from '../kit/small';
import { Button } from '../kit/Button';
import { Dialog } from '../kit/Dialog';

export function AskBox({ icon, title, text, foot, actions, onClose }: { icon: IconName | 'mark'; title: string; text: ReactNode; foot?: ReactNode; actions: ReactNode; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayer(true, ref, onClose, { closeOnOutside: false });
  useDialogCount(true);
  useEffect(() => {
    (ref.current?.querySelector<HTMLElement>('[data-autofocus]') ?? ref.current)?.focus();
  }, []);
  return createPortal(
    <div className="a-overlay">
      <div ref={ref} className="d-askbox" role="alertdialog" aria-modal="true" aria-label={title} tabIndex={-1}>
        {icon === 'mark' ? <LogoMark size={30} /> : <Icon name={icon} size={26} />}
        <h2 className="t-h3">{title}</h2>
        <p>{text}</p>
        <div className="d-askbox__actions">{actions}</div>
        {foot ? <p className="d-askbox__foot">{foot}</p> : null}
      </div>
    </div>,
    document.body,
  );
}

export function KeepRunningAsk() {
  const close = (keep: boolean) => {
    close_dialog();
    void shell_api.closeWindow(keep).catch(() => {});
  };
  return (
    <AskBox
      icon="mark"
      title="Keep checking in the background?"
      text={`The window closes and Velmora stays in the ${is_mac() ? 'menu bar' : 'tray'}, so no day is missed.`}
      foot="We ask once. Change it in Settings."
      onClose={close_dialog}
      actions={
        <>
          <Button onClick={() => close(false)}>Quit completely</Button>
          <Button kind="main" data-autofocus onClick={() => close(true)}>
            Keep it running
          </Button>
        </>
      }
    />
  );
}

export function should_ask_notifications(asked: string | null, s: Status | undefined): boolean {
  if (asked === '1' || !s) return false;
  return !!s.progress.finished && !s.progress.running && s.progress.done > 0;
}

export function NotificationsAsk() {
  const boot = useBoot();
  const status = useEngineQuery('status', {}, { initialData: boot.status, refetchInterval: 15_000 }).data;
  const [asked, setAsked] = useState<string | null>(() => {
    try {
      return localStorage.getItem('velmora-asked');
    } catch {
      return null;
    }
  });
  if (!should_ask_notifications(asked, status)) return null;
  const answer = () => {
    try {
      localStorage.setItem('velmora-asked', '1');
    } catch {
      /* ignore */
    }
    setAsked('1');
  };
  const no = () => {
    answer();
    // The rules are kept by name; each keeps its other ways of telling.
    const rules = Object.fromEntries(Object.entries(boot.settings.alerts.rules).map(([id, r]) => [id, { ...r, computer: false }]));
    void run_action('settings.set', { alerts: { rules } }, { refresh: ['boot'] });
  };
  return (
    <AskBox
      icon="bell-ringing"
      title="Your first check is done"
      text="Should we tell you when a keyword enters the top 10 or drops?"
      foot="One message a check at most. Change it in Alerts."
      onClose={no}
      actions={
        <>
          <Button onClick={no}>Not now</Button>
          <Button
            kind="main"
            data-autofocus
            onClick={() => {
              answer();
              void shell_api.askNotifications().catch(() => {});
            }}
          >
            Yes, tell me
          </Button>
        </>
      }
    />
  );
}

type Crash = Pick<NonNullable<Answer<'crash'>>, 'message' | 'appVersion' | 'os'> & { stack?: string };

export function crash_text(c: Crash): string {
  let t = `${c.message}\n\nVelmora ${c.appVersion}, ${c.os}`;
  if (c.stack) t += `\n\n${c.stack}`;
  return t;
}

export function CrashReportDialog() {
  const crash = useQuery<Crash | null>({ queryKey: ['crash', {}], queryFn: () => call_engine('crash'), staleTime: Infinity, retry: false });
  const [busy, during] = useBusy();
  const c = crash.data;
  if (!c) return null;
  const answer = (send: boolean) =>
    during(async () => {
      await run_action('crash.answer', { send }, { refresh: ['crash'], done: send ? 'Report sent. Thank you.' : undefined });
    });
  return (
    <Dialog
      open
      onClose={() => void answer(false)}
      title="Something went wrong last time"
      description="This is the whole report. Names, keywords and folders are already taken out."
      width={560}
      footer={
        <>
          <Button onClick={() => void answer(false)}>Do not send</Button>
          <Button kind="main" loading={busy} onClick={() => void answer(true)}>
            Send
          </Button>
        </>
      }
    >
      <pre className="d-crash">{crash_text(c)}</pre>
    </Dialog>
  );
}

