import { useState } from 'react';
import type { Answer } from '../../frame/answer_schemas';
import { useBoot, useCountries } from '../../frame/context';
import { call_engine, error_text } from '../../frame/bridge';
import { refresh_now, run_action, useEngineQuery } from '../../frame/query';
import { Button, WorkButton } from '../../kit/Button';
import { Dialog } from '../../kit/Dialog';
import { Switch, TextInput } from '../../kit/forms';
import { Select } from '../../kit/Select';
import { Flag } from '../../kit/small';
import { fmt, relative_day } from '../../kit/fmt';
import { show_toast } from '../../kit/Toasts';
import {
  CHECK_INTERVALS,
  CHECK_TIMES,
  PLAY_ROUTES,
  PROXY_FORM,
  choose_play_route,
  consent_phrase,
  coverage_hint,
  progress_squares,
  retry_label,
  route_text,
  split_proxy_password,
  squares_hint,
  today_hint,
  without_scheme,
  type ConsentKind,
  type PlayRoute,
} from './checking_model';
import { SettingsGroup, SettingsPage, SettingsRow, useSettingsEdit } from './settings_parts';
import './checking.css';

export type FailedCheck = Answer<'checks.failed'>[number];

const FAILED_SHOWN = 50;

function IntervalSelect({ label, value, onChange }: { label: string; value: number | null | undefined; onChange: (days: number) => void }) {
  return <Select label={label} icon="calendar-blank" align="end" width={220} value={value === undefined || value === null ? null : String(value)} options={CHECK_INTERVALS} onChange={(v) => onChange(Number(v))} />;
}

function FailedChecks() {
  const failed = useEngineQuery('checks.failed');
  const countries = useCountries();
  const list = failed.data ?? [];
  if (list.length === 0) return null;
  const retry = (
    <WorkButton
      size="sm"
      icon="arrows-clockwise"
      onClick={() => run_action('check.queries', { ids: list.map((f) => f.queryId) }, { refresh: ['checks.failed'], done: 'They are back in the queue' })}
    >
      {retry_label(list.length)}
    </WorkButton>
  );
  return (
    <SettingsGroup title="Could not be checked" right={retry}>
      {list.slice(0, FAILED_SHOWN).map((f) => (
        <SettingsRow
          key={`${f.queryId}-${f.country}`}
          icon={<Flag code={f.country} height={16} />}
          title={f.text}
          text={`${countries.name(f.country)}, ${f.reason}` + (f.hasOld ? ' Showing the last good result.' : '')}
          control={<small className="s-soft">{relative_day(f.at, new Date(), true)}</small>}
        />
      ))}
    </SettingsGroup>
  );
}

function TodayGroup() {
  const boot = useBoot();
  const q = useEngineQuery('status', {}, { initialData: boot.status, refetchInterval: 15_000 });
  const coverage = useEngineQuery('checks.coverage');
  const status = q.data ?? boot.status;
  const progress = status.progress ?? { total: 0, done: 0, finished: null };
  const squares = progress_squares(progress.total, progress.done);
  const hint = coverage_hint(coverage.data);
  return (
    <SettingsGroup title="Today">
      <div className="s-today__count t-metric-lg s-num">
        {fmt.n(progress.done)} of {fmt.n(progress.total)}
      </div>
      <p className="s-soft">{today_hint({ paused: !!status.paused, online: status.online !== false, left: status.left ?? null, progress })}</p>
      {squares.count > 0 ? (
        <>
          <div className="s-squares" role="img" aria-label={`${fmt.n(progress.done)} of ${fmt.n(progress.total)} searches done`}>
            {Array.from({ length: squares.count }, (_, i) => (
              <span key={i} className={'s-square' + (i < squares.full ? ' s-square--full' : i === squares.current ? ' s-square--now' : '')} />
            ))}
          </div>
          <p className="s-soft s-small">{squares_hint(squares.per)}</p>
        </>
      ) : null}
      <div className="s-today__buttons">
        <WorkButton
          size="sm"
          icon={status.paused ? 'play' : 'pause'}
          onClick={() => run_action('pause', { on: !status.paused }, { refresh: ['status'] })}
        >
          {status.paused ? 'Continue' : 'Pause'}
        </WorkButton>
        <WorkButton
          size="sm"
          icon="arrows-clockwise"
          onClick={() => run_action('check.all', {}, { refresh: ['status', 'status.countries'], done: 'Everything will be checked again' })}
        >
          Check everything now
        </WorkButton>
      </div>
      {hint ? <p className="s-soft s-small">{hint}</p> : null}
    </SettingsGroup>
  );
}

const CONSENT_POINTS_START = 'Google closes Play search to automated visits in its robots.txt. Velmora would ask it anyway, only for the keywords you follow, about six searches a minute, and read the first 30 results.';

export function ConsentDialog({ kind, onClose, onGiven }: { kind: ConsentKind; onClose: () => void; onGiven: () => Promise<void> | void }) {
  const phrase = consent_phrase(typeof navigator !== 'undefined' ? navigator.language : undefined);
  const english = consent_phrase('en');
  return (
    <Dialog open onClose={onClose} width={560} title={kind === 'own' ? 'Google Play ranks from your own address' : 'Google Play ranks through your proxy'}>
      <ul className="s-points">
        <li>{CONSENT_POINTS_START}</li>
        {kind === 'own' ? (
          <>
            <li>
              The searches leave from <b>your own internet address</b>. Google can slow that address down or block it for a while, and opening Google Play in your browser can be affected too.
            </li>
            <li>A proxy of your own is safer: then Google sees the proxy’s address. Your data still stays on this computer; the proxy company sees only which word was searched in which country.</li>
          </>
        ) : (
          <li>The searches leave through your proxy, never from your own address; if the proxy does not answer, Play ranks wait. The proxy company sees only which word was searched in which country. Your data stays on this computer.</li>
        )}
        <li>With Shared results on, a list another customer got today is used first, so often no search leaves this computer at all. Your own lists are shared the same way, without your name.</li>
        <li>You can turn it off here at any time.</li>
      </ul>
      <div className="s-dialog-buttons">
        <Button onClick={onClose}>Not now</Button>
        <WorkButton
          kind="main"
          onClick={async () => {
            try {
              await call_engine('play.consent', { kind });
              refresh_now(['boot']);
              await onGiven();
            } catch {
              // A refused consent changes nothing; the dialog stays for another try.
            }
          }}
        >
          {phrase}
        </WorkButton>
      </div>
      {phrase !== english ? <p className="s-soft s-small s-consent-english">{english}</p> : null}
    </Dialog>
  );
}

export function ProxyDialog({ stored, onClose }: { stored: string | null; onClose: (hasProxy: boolean | null) => void }) {
  const [address, setAddress] = useState(stored ?? '');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<'save' | 'remove' | null>(null);
  // A password typed into the address moves to the password field at once, so the address never
  // shows it and only the keychain keeps it; a password typed into its own field wins.
  const take_password = () => {
    const split = split_proxy_password(address);
    if (split.address !== address.trim()) setAddress(split.address);
    const pw = password || split.password || '';
    if (pw !== password) setPassword(pw);
    return { address: split.address, password: pw };
  };
  const send = async (which: 'save' | 'remove', args: { address: string; password: string | null }) => {
    setBusy(which);
    setError(null);
    try {
      const answer = await call_engine('play.proxy', args);
      refresh_now(['boot']);
      const has = !!answer?.playProxy;
      show_toast({ text: has ? 'The proxy answered and is saved' : 'The proxy is removed', icon: 'check' });
      onClose(has);
    } catch (e) {
      const text = error_text(e);
      setError(text);
      show_toast({ text, tone: 'danger', icon: 'warning-circle' });
      setBusy(null);
    }
  };
  return (
    <Dialog
      open
      onClose={() => onClose(null)}
      width={500}
      title="Your proxy"
      description="Velmora asks Google Play through it. The password stays in the keychain of this computer. Your data stays here; the proxy company sees only which word was searched in which country."
    >
      <form
        className="s-form"
        onSubmit={(e) => {
          e.preventDefault();
          const taken = take_password();
          if (!taken.address) return;
          void send('save', { address: taken.address, password: taken.password || null });
        }}
      >
        <TextInput label="Address" autoFocus value={address} placeholder={PROXY_FORM} onChange={(e) => setAddress(e.target.value)} onBlur={() => take_password()} error={error} spellCheck={false} autoComplete="off" />
        <TextInput label="Password" type="password" value={password} placeholder={stored ? 'Unchanged' : undefined} onChange={(e) => setPassword(e.target.value)} autoComplete="new-password" />
        <div className="s-dialog-buttons">
          {stored ? (
            <Button loading={busy === 'remove'} disabled={busy !== null} onClick={() => void send('remove', { address: '', password: null })}>
              Remove
            </Button>
          ) : null}
          <Button type="submit" kind="main" loading={busy === 'save'} disabled={!address.trim() || busy !== null}>
            Check and save
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

function PlayRanksGroup() {
  const [s, save] = useSettingsEdit();
  const route = (typeof s.playRanks === 'string' ? s.playRanks : 'off') as PlayRoute;
  const proxy = typeof s.playProxy === 'string' && s.playProxy ? s.playProxy : null;
  const consent = (s.playConsent ?? null) as { kind?: string } | null;
  const [proxyFor, setProxyFor] = useState<PlayRoute | null>(null);
  const [consentFor, setConsentFor] = useState<{ route: PlayRoute; kind: ConsentKind } | null>(null);
  const step = (chosen: PlayRoute, hasProxy: boolean) => {
    const next = choose_play_route(chosen, hasProxy, consent);
    if ('proxy' in next) setProxyFor(next.proxy);
    else if ('consent' in next) setConsentFor({ route: next.consent, kind: next.kind });
    else void save({ playRanks: next.save });
  };
  return (
    <SettingsGroup title="Google Play ranks">
      <SettingsRow
        title="Where the searches go out"
        text={route_text(route)}
        control={<Select label="Google Play ranks" align="end" width={280} value={route} options={PLAY_ROUTES} onChange={(v) => step(v as PlayRoute, !!proxy)} />}
      />
      <SettingsRow
        title="Your proxy"
        text={proxy ? `${without_scheme(proxy)}. Your data stays on this computer; the proxy company sees only which word was searched in which country.` : 'With your own proxy, Google sees the proxy’s address, not yours.'}
        control={
          <Button size="sm" icon="globe-simple" onClick={() => setProxyFor(route)}>
            {proxy ? 'Change' : 'Add proxy'}
          </Button>
        }
      />
      {proxyFor !== null ? (
        <ProxyDialog
          stored={proxy}
          onClose={(has) => {
            const pending = proxyFor;
            setProxyFor(null);
            if (has && pending !== 'off' && pending !== route) {
              const next = choose_play_route(pending, true, consent);
              if ('consent' in next) setConsentFor({ route: next.consent, kind: next.kind });
              else if ('save' in next) void save({ playRanks: next.save });
            }
          }}
        />
      ) : null}
      {consentFor ? (
        <ConsentDialog
          kind={consentFor.kind}
          onClose={() => setConsentFor(null)}
          onGiven={async () => {
            await save({ playRanks: consentFor.route });
            setConsentFor(null);
          }}
        />
      ) : null}
    </SettingsGroup>
  );
}

export function CheckingPage() {
  const [s, save] = useSettingsEdit();
  const checkAt = typeof s.checkAt === 'string' ? s.checkAt : null;
  return (
    <SettingsPage title="Checking" lead="Searches leave from this computer, ten a minute. Apple slows down anyone who asks much faster." side={<TodayGroup />}>
      <SettingsGroup>
        <SettingsRow
          title="My apps"
          text="All their keywords, ratings and charts"
          control={
            <span className="s-controls">
              <IntervalSelect label="How often my apps are checked" value={s.appsEvery} onChange={(d) => void save({ appsEvery: d })} />
              <Select label="At what time" icon="clock" align="end" width={160} value={checkAt} options={CHECK_TIMES} onChange={(v) => void save({ checkAt: v })} />
            </span>
          }
        />
        <SettingsRow title="Competitors" text="Ratings, versions and store pages" control={<IntervalSelect label="How often competitors are checked" value={s.rivalsEvery} onChange={(d) => void save({ rivalsEvery: d })} />} />
        <SettingsRow title="Ideas" text="Keywords of apps you have not built yet" control={<IntervalSelect label="How often ideas are checked" value={s.ideasEvery} onChange={(d) => void save({ ideasEvery: d })} />} />
        <SettingsRow title="Catch up after sleep" text={`If the computer was off at ${checkAt ?? '–'}, start when it wakes`} control={<Switch label="Catch up after sleep" checked={!!s.catchUp} onChange={(v) => void save({ catchUp: v })} />} />
        <SettingsRow title="Check on battery" text="Uses a little power for as long as the check runs" control={<Switch label="Check on battery" checked={!!s.onBattery} onChange={(v) => void save({ onBattery: v })} />} />
        <SettingsRow
          title="Use results others already have"
          text="Skips a search if someone checked the same keyword today, and shares yours the same way"
          control={<Switch label="Use results others already have" checked={!!s.sharedResults} onChange={(v) => void save({ sharedResults: v })} />}
        />
      </SettingsGroup>
      <PlayRanksGroup />
      <FailedChecks />
    </SettingsPage>
  );
}
