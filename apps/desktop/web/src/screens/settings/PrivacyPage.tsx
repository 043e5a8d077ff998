import { Switch } from '../../kit/forms';
import { Icon, type IconName } from '../../kit/Icon';
import { SettingsGroup, SettingsPage, useSettingsEdit, type SettingsSwitch } from './settings_parts';

const OUTGOING: [IconName, string, string, string, SettingsSwitch | null][] = [
  ['magnifying-glass', 'Store searches', 'The keyword and the country', 'Apple', null],
  ['storefront', 'Store pages', 'The app you look at', 'Apple and Google', null],
  ['users-three', 'Shared results', 'Keyword, country, time and the public list of apps', 'Velmora', 'sharedResults'],
  ['bell', 'Email and Telegram alerts', 'Your address and the text of the alert', 'Velmora', 'remoteAlerts'],
  ['plugs-connected', 'AI connection', 'Only what your AI asks for', 'The AI you connected', 'aiOn'],
  ['warning-circle', 'Crash reports', 'What went wrong, without your data', 'Velmora', 'crashReports'],
];

const NEVER = ['Your app list', 'Notes and tags', 'VEV ivar drafts', 'Ideas', 'Rank history'];

const EXAMPLE: [string, string][] = [
  ['Store', 'App Store, iPhone'],
  ['Country', 'United States'],
  ['Keyword', 'habit tracker'],
  ['Checked', '4 Dec 2026, 14:20'],
  ['Apps', '192, in order'],
];

export function PrivacyPage() {
  const [s, save] = useSettingsEdit();
  const side = (
    <div className="s-sample">
      <b>One shared result</b>
      <small className="s-soft">Exactly what we store</small>
      <dl className="s-terms">
        {EXAMPLE.map(([t, v]) => (
          <div key={t}>
            <dt>{t}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
  return (
    <SettingsPage title="Privacy" lead="No account and no tracking. This is everything that leaves your computer." side={side}>
      <table className="s-table">
        <thead>
          <tr>
            <th />
            <th>What</th>
            <th>Goes to</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {OUTGOING.map(([icon, name, what, to, field]) => (
            <tr key={name}>
              <td>
                <Icon name={icon} />
              </td>
              <td>
                <b>{name}</b>
                <br />
                <small className="s-soft">{what}</small>
              </td>
              <td>
                <b>{to}</b>
              </td>
              <td>{field ? <Switch label={name} checked={!!s[field]} onChange={(v) => void save({ [field]: v })} /> : <small className="s-soft">Always needed</small>}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <SettingsGroup title="We never receive">
        <div className="s-chips">
          {NEVER.map((n) => (
            <span key={n} className="d-chip">
              <Icon name="lock-simple" size={13} /> {n}
            </span>
          ))}
        </div>
      </SettingsGroup>
    </SettingsPage>
  );
}
