import { useEffect, useRef, useState } from 'react';
import { useEngineQuery, refresh_now, run_action } from '../frame/query';
import { useBoot, useCountries, useNavigate } from '../frame/context';
import type { Status } from '../frame/answer_schemas';
import { status_line } from './status_line';
import { Icon } from '../kit/Icon';
import { Bar, Flag } from '../kit/small';
import { IconButton, Button } from '../kit/Button';
import { Popover } from '../kit/Popover';
import { plural, fmt } from '../kit/fmt';


function CountryProgress({ status, line, close }: { status: Status; line: [string, string]; close: () => void }) {
  const countries = useEngineQuery('status.countries', {}, { refetchInterval: 3000 });
  const sources = useEngineQuery('status.sources', {}, { refetchInterval: 3000 });
  const names = useCountries();
  const navigate = useNavigate();
  const now = Date.now();
  const rows = countries.data ?? [];
  const srcs = sources.data ?? [];
  return (
    <div className="d-checks">
      <div className="d-checks__head">
        <div className="t-label-md-strong">{line[0]}</div>
        <div className="d-muted">{line[1]}</div>
      </div>
      <div className="d-checks__rows">
        {rows.length === 0 ? (
          <p className="d-muted">No keywords yet. Add some to an app and they are checked every day.</p>
        ) : (
          rows.map((r) => (
            <div key={r.country} className="d-checks__row">
              <Flag code={r.country} />
              <span className="d-checks__name">{names.name(r.country)}</span>
              {r.done >= r.total ? (
                <span className="d-muted">Done</span>
              ) : r.done === 0 ? (
                <span className="d-muted">Waiting</span>
              ) : (
                <span className="d-checks__bar">
                  <Bar value={r.done / r.total} width={60} brand />
                  <span className="d-muted">
                    {r.done} of {r.total}
                  </span>
                </span>
              )}
            </div>
          ))
        )}
      </div>
      {status.progress.failed > 0 ? (
        <Button
          kind="ghost"
          size="sm"
          onClick={() => {
            close();
            navigate('/settings/checking');
          }}
        >
          {plural(status.progress.failed, 'keyword')} came back empty. We try again at the end.
        </Button>
      ) : null}
      <div className="d-checks__section t-label-sm">Stores</div>
      {srcs.map((s) => (
        <div key={s.source} className="d-checks__row">
          <span className="d-checks__name">{s.label}</span>
          <span className="d-muted">{s.waiting ? `${s.waiting} waiting` : 'Nothing waiting'}</span>
          <span className="d-muted">{s.until && s.until * 1000 > now ? `Resting until ${fmt.time(s.until)}` : `Up to ${s.perMinute} a minute`}</span>
        </div>
      ))}
      {srcs.some((s) => s.until && s.until * 1000 > now) ? <p className="d-muted">A store asked us to slow down. Its turn waits; the others go on.</p> : null}
      <div className="d-checks__foot">
        <Button size="sm" icon={status.paused ? 'play' : 'pause'} onClick={() => void run_action('pause', { on: !status.paused }, { refresh: ['status'] })}>
          {status.paused ? 'Go on' : 'Pause'}
        </Button>
        <Button size="sm" icon="arrows-clockwise" onClick={() => void run_action('check.all', {}, { refresh: ['status', 'status.countries'], done: 'Everything will be checked again' })}>
          Check again now
        </Button>
      </div>
    </div>
  );
}

// The status icon's turning as a run starts: five turns in eighth-turn steps, one step each
// TURN_STEP_MS, then it rests (the bar goes on showing the run). Each step is one change the web
// view draws: a turning drawn as a CSS animation makes the web view compose the whole window at
// every frame, which WebKitGTK without a GPU does on the processor (about three cores here for
// the six seconds of turns); the steps cost an eighth of that. No turning when the system asks
// for less motion; no step while the window is hidden.
export const TURN_STEP_MS = 150;
const TURN_STEPS = 5 * 8;

export function useTurning(on: boolean): number | null {
  const [step, setStep] = useState<number | null>(null);
  useEffect(() => {
    if (!on || (typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches)) return;
    let n = 0;
    const timer = setInterval(() => {
      if (document.documentElement.hasAttribute('data-hidden')) return;
      n += 1;
      if (n >= TURN_STEPS) {
        clearInterval(timer);
        setStep(null);
      } else setStep(n % 8);
    }, TURN_STEP_MS);
    return () => {
      clearInterval(timer);
      setStep(null);
    };
  }, [on]);
  return step;
}

export function StatusBar({ narrow }: { narrow: boolean }) {
  const boot = useBoot();
  const q = useEngineQuery('status', {}, { initialData: boot.status, refetchInterval: 15_000 });
  const status = q.data ?? boot.status;
  const line = status_line(status);
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const navigate = useNavigate();
  const { total, done, running } = status.progress;
  const icon = status.paused ? 'pause' : status.diskFull ? 'warning-circle' : !status.online ? 'wifi-slash' : 'arrows-clockwise';
  const step = useTurning(running && icon === 'arrows-clockwise');
  return (
    <div className="d-status">
      <button ref={anchor} type="button" className="d-status__line" aria-expanded={open} title={narrow ? `${line[0]}. ${line[1]}` : undefined} onClick={() => setOpen((o) => !o)}>
        <span className="d-status__icon" style={step ? { transform: `rotate(${step * 45}deg)` } : undefined}>
          <Icon name={icon} size={15} />
        </span>
        {narrow ? null : (
          <span className="d-status__texts">
            <span className="d-status__first">{line[0]}</span>
            <span className="d-status__second">{line[1]}</span>
          </span>
        )}
      </button>
      {narrow ? null : <IconButton label="Settings" icon="gear-six" size="sm" onClick={() => navigate('/settings/general')} />}
      <Bar value={total === 0 ? 1 : done / total} brand />
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={340} gap={12} label="Checks">
        <CountryProgress status={status} line={line} close={() => setOpen(false)} />
      </Popover>
    </div>
  );
}

export function refresh_status() {
  refresh_now(['status']);
}
