import { useState } from 'react';
import { call_engine, error_text, shell_api } from '../../frame/bridge';
import { refresh_now, useEngineQuery, show_error } from '../../frame/query';
import { is_mac } from '../../frame/host';
import { CountryPicker } from '../../parts/CountryPicker';
import { Button } from '../../kit/Button';
import { useBusy } from '../../kit/busy';
import { Dialog } from '../../kit/Dialog';
import { Switch, TextInput } from '../../kit/forms';
import { Callout, Kbd } from '../../kit/small';
import { show_toast } from '../../kit/Toasts';
import { SHORTCUTS, keyring_notice, shortcut_keys } from './settings_model';
import { SettingsGroup, SettingsPage, SettingsRow, useSettingsEdit, type SettingsSwitch } from './settings_parts';

const NEWSLETTER = 'https://velmora.app/newsletter';

function DeepLKeyRow() {
  const deepl = useEngineQuery('deepl');
  const [open, setOpen] = useState(false);
  const [key, setKey] = useState('');
  const [busy, during] = useBusy();
  const [error, setError] = useState<string | null>(null);
  const set = async (k: string, fromDialog: boolean) => {
    await during(async () => {
      setError(null);
      try {
        const a = await call_engine('deepl.set', { key: k });
        show_toast({ text: a.has ? 'DeepL is connected' : 'The key is removed', icon: 'check' });
        setOpen(false);
        setKey('');
        refresh_now(['deepl']);
      } catch (e) {
        if (fromDialog) setError(error_text(e));
        else show_error(e);
      }
    });
  };
  const has = !!deepl.data?.has;
  return (
    <>
      <SettingsRow
        title="DeepL key"
        text={has ? 'Foreign keywords are translated with your key' : 'Use your own key instead'}
        control={
          has ? (
            <Button size="sm" loading={busy} onClick={() => void set('', false)}>
              Remove key
            </Button>
          ) : (
            <Button size="sm" icon="key" onClick={() => setOpen(true)}>
              Add key
            </Button>
          )
        }
      />
      <Dialog open={open} onClose={() => setOpen(false)} width={480} title="Add your DeepL key" description="Keywords from countries that do not search in English go to DeepL. The key stays in the keychain of this computer.">
        <form
          className="s-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (key.trim()) void set(key.trim(), true);
          }}
        >
          <TextInput label="Authentication key" type="password" autoFocus value={key} onChange={(e) => setKey(e.target.value)} error={error} />
          <Button type="submit" kind="main" loading={busy} disabled={!key.trim()}>
            Check and save
          </Button>
        </form>
      </Dialog>
    </>
  );
}

export function GeneralPage() {
  const [s, save] = useSettingsEdit();
  const ai = useEngineQuery('ai');
  const keyring = keyring_notice(ai.data?.keyring);
  const mac = is_mac();
  const sw = (label: string, field: SettingsSwitch, extra: Record<string, unknown> = {}) => <Switch label={label} checked={!!s[field]} onChange={(v) => void save({ [field]: v, ...extra })} />;
  const side = (
    <SettingsGroup title="Keyboard shortcuts">
      {SHORTCUTS.map(([action, keys]) => (
        <div key={action} className="s-line">
          <span className="s-line__name">{action}</span>
          {shortcut_keys(keys, mac).map((k, i) => (
            <Kbd key={i}>{k}</Kbd>
          ))}
        </div>
      ))}
    </SettingsGroup>
  );
  return (
    <SettingsPage title="General" side={side}>
      {keyring ? <Callout icon="warning-circle" title={keyring.title} text={keyring.text} /> : null}
      <SettingsGroup>
        <SettingsRow title="Start with the computer" text="So your daily check is never missed" control={sw('Start with the computer', 'startWithComputer')} />
        <SettingsRow
          title="Keep running when the window is closed"
          text={mac ? 'Lives in the menu bar' : 'Lives in the tray, next to the clock'}
          control={sw('Keep running when the window is closed', 'keepRunning', { closeAsked: true })}
        />
        <SettingsRow title="Country for new keywords" text="You can change it each time" control={<CountryPicker value={String(s.country ?? 'us')} onChange={(c) => void save({ country: c })} />} />
      </SettingsGroup>
      <SettingsGroup title="Keyword translation">
        <SettingsRow title="Translate with your connected AI" text="It may write what a foreign keyword means, next to it" control={sw('Translate with your connected AI', 'translateWithAi')} />
        <DeepLKeyRow />
      </SettingsGroup>
      <SettingsGroup title="Updates and news">
        <SettingsRow title="Install updates automatically" text="Velmora restarts when no check is running" control={sw('Install updates automatically', 'autoUpdate')} />
        <SettingsRow
          title="Store news by email, once a month"
          text="What changed in the App Store and Google Play"
          control={
            <Button size="sm" icon="envelope-simple" onClick={() => void shell_api.open(NEWSLETTER)}>
              Subscribe
            </Button>
          }
        />
      </SettingsGroup>
    </SettingsPage>
  );
}
