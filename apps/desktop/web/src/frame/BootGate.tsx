import { useEffect, useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { call_engine, CommandError, error_text, listen_engine, shell_api } from './bridge';
import { in_app } from './host';
import { schedule_refresh } from './query';
import { BootContext } from './boot_context';
import type { BootAnswer } from './answer_schemas';
import { Button } from '../kit/Button';
import { Icon } from '../kit/Icon';
import { Loader, LogoMark } from '../kit/small';
import { show_toast } from '../kit/Toasts';
import { fmt } from '../kit/fmt';

export function Splash({ children }: { children: ReactNode }) {
  return (
    <div className="d-splash" data-drag-region="">
      <div className="d-splash__inner">{children}</div>
    </div>
  );
}

// "Show my data": the shell opens the data folder, with or without the engine; when it cannot,
// its message (which says where the folder is) is shown above the buttons.
function useShowMyData() {
  const [failure, setFailure] = useState<string | null>(null);
  const show = () => {
    setFailure(null);
    shell_api.showFolder('data').catch((e) => setFailure(error_text(e)));
  };
  const button = <Button onClick={show}>Show my data</Button>;
  const alert = failure ? (
    <p className="d-splash__error" role="alert">
      {failure}
    </p>
  ) : null;
  return { button, alert };
}

function as_sentence(text: string) {
  const first = text.charAt(0).toUpperCase() + text.slice(1);
  return /[.!?]$/.test(first) ? first : first + '.';
}

// The engine's detail says what stands in the way (such as the data folder that cannot be
// written), so the user can mend it.
// The two ways on from a start that did not open: try again, or see the data folder.
function TryAgainOrShowMyData({ again }: { again: () => void }) {
  const data = useShowMyData();
  return (
    <>
      {data.alert}
      <div className="d-splash__actions">
        <Button kind="main" onClick={again}>
          Try again
        </Button>
        {data.button}
      </div>
    </>
  );
}

export function OpenFailed({ error, again }: { error: unknown; again: () => void }) {
  const detail = error instanceof CommandError && error.detail ? error.detail : null;
  return (
    <Splash>
      <LogoMark size={36} />
      <h1 className="t-h2">Velmora could not open</h1>
      <p className="d-splash__text">{error_text(error)}</p>
      {detail ? <p className="d-splash__text">{as_sentence(detail)}</p> : null}
      <TryAgainOrShowMyData again={again} />
    </Splash>
  );
}

type Backup = { path: string; at: number; size: number };

// The engine's message names the damage; the screen's own texts say what can be done.
export function RescueScreen({ message }: { message: string }) {
  const data = useShowMyData();
  const [backups, setBackups] = useState<Backup[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  useEffect(() => {
    shell_api.rescue(null).then(
      (list) => setBackups(Array.isArray(list) ? (list as Backup[]) : []),
      (e) => {
        setFailure(error_text(e));
        setBackups([]);
      },
    );
  }, []);
  const use = async (b: Backup) => {
    setBusy(b.path);
    setFailure(null);
    try {
      await shell_api.rescue(b.path);
      await shell_api.restart();
    } catch (e) {
      setFailure(error_text(e));
      setBusy(null);
    }
  };
  return (
    <Splash>
      <Icon name="database" size={36} />
      <h1 className="t-h2" title={message}>
        Your data file is damaged
      </h1>
      {backups !== null && backups.length > 0 ? (
        <p className="d-splash__text">Choose a backup to continue with. The damaged file is kept next to it.</p>
      ) : null}
      {failure ? (
        <p className="d-splash__error" role="alert">
          {failure}
        </p>
      ) : null}
      {backups === null ? (
        <Loader size={24} />
      ) : backups.length === 0 ? (
        <p className="d-splash__text">
          There is no backup on this computer to go back to. To start over, move the damaged file, velmora.db, out of
          your data folder and open Velmora again: it begins with a new, empty file. Keep the old one if you want to
          ask us about it.
        </p>
      ) : (
        <ul className="d-rescue__list" aria-label="Backups">
          {backups.map((b) => (
            <li key={b.path} className="d-rescue__row">
              <span>
                {fmt.date(b.at)}, {fmt.time(b.at)}
              </span>
              <Button size="sm" loading={busy === b.path} disabled={busy !== null && busy !== b.path} onClick={() => void use(b)}>
                Use this one
              </Button>
            </li>
          ))}
        </ul>
      )}
      {data.alert}
      <div className="d-splash__actions">{data.button}</div>
    </Splash>
  );
}

// Another program has the data folder open (a second window of the app in another session, the
// development command): nothing is wrong with the data, and once that program ends a new start
// opens it.
export function InUse({ error, again }: { error: CommandError; again: () => void }) {
  return (
    <Splash>
      <LogoMark size={36} />
      <h1 className="t-h2">Velmora is open elsewhere</h1>
      <p className="d-splash__text">{error.message}</p>
      <p className="d-splash__text">Close it there, then try again. Your data is fine.</p>
      <TryAgainOrShowMyData again={again} />
    </Splash>
  );
}

// What the start could not do that the user asked for (a backup that could not be restored): the
// engine hands it out in one boot answer, shown once as a toast over whatever screen comes.
const told = new WeakSet<object>();

function tell_start_notice(boot: BootAnswer | undefined) {
  if (!boot?.startNotice || told.has(boot)) return;
  told.add(boot);
  show_toast({ text: boot.startNotice, tone: 'danger', icon: 'warning-circle' });
}

// The boot answer's query; the entry may ask for it before the first render.
export function boot_query() {
  return {
    queryKey: ['boot', {}],
    queryFn: () => call_engine('boot'),
    staleTime: Infinity,
    retry: in_app() ? 1 : 0,
  };
}

export function BootGate({ app, onboarding }: { app: () => ReactNode; onboarding: () => ReactNode }) {
  // A boot answer that already failed (asked for before the first render, with its retry) is
  // shown as it is, not asked for again.
  const boot = useQuery<BootAnswer, Error>({ ...boot_query(), retryOnMount: false });
  useEffect(() => listen_engine(schedule_refresh), []);
  useEffect(() => tell_start_notice(boot.data), [boot.data]);
  // The shell keeps the error of its one start and answers every call with it: trying again is a
  // new start of the program (outside the app, where there is none, the boot answer again).
  const again = () => {
    const ask = () => void boot.refetch();
    shell_api.restart().then(ask, ask);
  };
  if (boot.data) {
    return <BootContext.Provider value={boot.data}>{boot.data.settings.onboarded ? app() : onboarding()}</BootContext.Provider>;
  }
  if (boot.isError) {
    const e = boot.error;
    if (e instanceof CommandError && e.code === 'DATA_DAMAGED') return <RescueScreen message={e.message} />;
    if (e instanceof CommandError && e.code === 'DATA_IN_USE') return <InUse error={e} again={again} />;
    return <OpenFailed error={e} again={again} />;
  }
  return <Opening />;
}

// The splash while the boot answer comes or the first screen's files load.
export function Opening() {
  return (
    <Splash>
      <Loader size={40} label="Opening Velmora" />
    </Splash>
  );
}
