import { useEffect, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useSettings } from '../../frame/context';
import { engine_key, run_action, useEngineQuery } from '../../frame/query';
import { call_engine, shell_api } from '../../frame/bridge';
import { Page, Section } from '../../parts/small';
import { Select } from '../../kit/Select';
import { Button } from '../../kit/Button';
import { useBusy } from '../../kit/busy';
import { Checkbox } from '../../kit/forms';
import { Icon, type IconName } from '../../kit/Icon';
import { LogoMark, Tip } from '../../kit/small';
import { show_toast } from '../../kit/Toasts';
import { EmailChannelDialog } from './EmailChannelDialog';
import {
  ALERT_CHANNELS,
  ALERT_RULES,
  WHEN_CHOICES,
  channel_available,
  rule_options,
  stored_rule,
  type RemoteChannel,
  type Rule,
  type RuleId,
} from './alerts_model';

type Alerts = { rules?: Record<string, Partial<Rule>>; when?: string };

function PlaceRow({ icon, title, text, action }: { icon: IconName; title: string; text: string; action: React.ReactNode }) {
  return (
    <div className="s-place">
      <span className="s-place__tile">
        <Icon name={icon} size={16} />
      </span>
      <span className="s-place__words">
        <b>{title}</b>
        <small className="s-soft s-cut">{text}</small>
      </span>
      {action}
    </div>
  );
}

function ChannelRows({ kind, icon, title, list, add, busy, removed }: { kind: 'email' | 'telegram'; icon: IconName; title: string; list: RemoteChannel[]; add: () => void; busy?: boolean; removed: () => void }) {
  const [removing, setRemoving] = useState<string | number | null>(null);
  const mine = list.filter((c) => c.kind === kind && c.confirmed);
  if (mine.length === 0)
    return (
      <PlaceRow
        icon={icon}
        title={title}
        text="Not connected"
        action={
          <Button size="sm" loading={busy} onClick={add}>
            Connect
          </Button>
        }
      />
    );
  return (
    <>
      {mine.map((c) => (
        <PlaceRow
          key={String(c.id)}
          icon={icon}
          title={title}
          text={c.label}
          action={
            <Button
              size="sm"
              loading={removing === c.id}
              onClick={async () => {
                setRemoving(c.id);
                await run_action('channel.remove', { id: c.id }, { done: `${title} disconnected` });
                setRemoving(null);
                removed();
              }}
            >
              Disconnect
            </Button>
          }
        />
      ))}
    </>
  );
}

export function AlertsScreen() {
  const settings = useSettings();
  const client = useQueryClient();
  const stored: Alerts = settings.alerts;
  // Changes show at once; the boot answer catches up after each save.
  const [mine, setMine] = useState<Alerts>({});
  const rules = { ...stored.rules, ...mine.rules };
  const when = mine.when ?? stored.when ?? 'now';
  const [link, setLink] = useState<string | null>(null);
  const [emailOpen, setEmailOpen] = useState(false);
  const [adding, during] = useBusy();
  const channelsQuery = useEngineQuery('channels', {}, { staleTime: 0, refetchInterval: link ? 3000 : false });
  // Null until the service has answered the list.
  const channels = channelsQuery.data ?? [];
  const refetchChannels = () => void client.invalidateQueries({ queryKey: engine_key('channels') });
  useEffect(() => {
    const on = () => refetchChannels();
    window.addEventListener('focus', on);
    return () => window.removeEventListener('focus', on);
  });
  const telegramOn = channels.some((c) => c.kind === 'telegram' && c.confirmed);
  useEffect(() => {
    if (link && telegramOn) {
      setLink(null);
      show_toast({ text: 'Telegram is connected', icon: 'check' });
    }
  }, [link, telegramOn]);

  const saveRule = (id: RuleId, patch: Partial<Rule>) => {
    setMine((m) => ({ ...m, rules: { ...m.rules, [id]: { ...stored_rule(rules, id), ...patch } } }));
    void run_action('settings.set', { alerts: { rules: { [id]: patch } } }, { refresh: ['boot'] });
  };
  const saveWhen = (v: string) => {
    setMine((m) => ({ ...m, when: v }));
    void run_action('settings.set', { alerts: { when: v } }, { refresh: ['boot'] });
  };
  const sendTest = async () => {
    await run_action('alerts.sample', {}, { done: 'A test is on its way to this computer' });
    for (const c of channels.filter((x) => x.confirmed)) await call_engine('channel.test', { id: c.id }).catch(() => undefined);
  };
  const addTelegram = async () => {
    const a = await during(() => run_action('channel.add', { kind: 'telegram' }));
    if (a && 'link' in a) {
      setLink(a.link);
      void shell_api.open(a.link);
    }
  };

  const table = (title: string, rival: boolean) => (
    <table className="s-table s-rules" aria-label={title}>
      {/* The same columns in both tables, so the competitors' boxes stand under the channels. */}
      <colgroup>
        <col />
        <col className="s-rules__pick" />
        {ALERT_CHANNELS.map((ch) => (
          <col key={ch.id} className="s-rules__channel" />
        ))}
      </colgroup>
      <thead>
        <tr>
          <th>
            <h2 className="t-h5">{title}</h2>
          </th>
          <th />
          {ALERT_CHANNELS.map((ch) => (
            <th key={ch.id}>
              {rival ? null : (
                <span className="s-line">
                  <Icon name={ch.icon} size={18} /> {ch.label}
                </span>
              )}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {ALERT_RULES.filter((r) => !!r.rival === rival).map((def) => {
          const rule = stored_rule(rules, def.id);
          return (
            <tr key={def.id}>
              <td>
                <b>{def.title}</b>
                <br />
                <small className="s-soft">{def.text}</small>
              </td>
              <td>{def.pick ? <Select label={def.title} align="end" size="sm" value={String(rule.value)} options={rule_options(def, rule.value)} onChange={(v) => saveRule(def.id, { value: Number(v) })} /> : null}</td>
              {ALERT_CHANNELS.map((ch) => {
                const ok = channel_available(ch.id, channels);
                const box = <Checkbox hideLabel label={`${def.title}: ${ch.label}`} checked={ok && rule[ch.id]} disabled={!ok} onChange={(v) => saveRule(def.id, { [ch.id]: v })} />;
                return <td key={ch.id}>{ok ? box : <Tip text={`Connect ${ch.label} on the right first`}>{box}</Tip>}</td>;
              })}
            </tr>
          );
        })}
      </tbody>
    </table>
  );

  const aside = (
    <>
      <Section title="Where we reach you">
        <PlaceRow
          icon="laptop"
          title="Computer"
          text="Notifications of this computer"
          action={
            <Button size="sm" onClick={() => void shell_api.askNotifications()}>
              Allow
            </Button>
          }
        />
        <ChannelRows kind="email" icon="envelope-simple" title="Email" list={channels} add={() => setEmailOpen(true)} removed={refetchChannels} />
        <ChannelRows kind="telegram" icon="telegram-logo" title="Telegram" list={channels} add={() => void addTelegram()} busy={adding} removed={refetchChannels} />
        {link && !telegramOn ? (
          <div className="s-note">
            <p>Press Start in Telegram. This turns on by itself once you have.</p>
            <Button size="sm" icon="arrows-clockwise" onClick={refetchChannels}>
              Check now
            </Button>
            <Button size="sm" onClick={() => void shell_api.open(link)}>
              Open again
            </Button>
          </div>
        ) : null}
        {settings.remoteAlerts === false ? <p className="s-soft">Email and Telegram are switched off in Settings, Privacy.</p> : null}
      </Section>
      <Section title="How it looks in Telegram">
        <div className="s-sample">
          <span className="s-line">
            <LogoMark size={22} /> <b>Velmora</b> <small className="s-soft">bot</small>
          </span>
          <b>Your app entered the top 10</b>
          <span>habit tracker</span>
          <span>Germany</span>
          <span className="t-h3">
            <span className="s-soft">11</span> <Icon name="arrow-right" /> 7
          </span>
        </div>
      </Section>
      <Section title="How it looks in email">
        <div className="s-sample">
          <span className="s-line">
            <LogoMark size={22} /> <b>Velmora</b>
          </span>
          <span>Your app entered the top 10 in Germany</span>
          <span>
            habit tracker <b>11 to 7</b>
          </span>
          <span>
            mood tracker <b>12 to 9</b>
          </span>
        </div>
      </Section>
    </>
  );

  return (
    <Page
      title="Alerts"
      sub="Know when something moves, without opening Velmora"
      asideLabel="Where we reach you"
      aside={aside}
      right={
        <Button icon="bell" onClick={() => void sendTest()}>
          Send a test
        </Button>
      }
    >
      {table('Your apps', false)}
      {table('Competitors', true)}
      <fieldset className="s-when">
        <legend>When</legend>
        {WHEN_CHOICES.map((w) => (
          <div key={w.value}>
            <Checkbox radio name="when" label={w.label} checked={when === w.value} onChange={() => saveWhen(w.value)} />
            <small className="s-soft">{w.hint}</small>
          </div>
        ))}
        <p className="s-soft">Alerts come after a check, so this computer has to be on. The window can be closed.</p>
      </fieldset>
      <EmailChannelDialog open={emailOpen} onClose={() => setEmailOpen(false)} onChanged={refetchChannels} />
    </Page>
  );
}
