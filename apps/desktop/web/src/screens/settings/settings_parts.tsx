import { useState, type ReactNode } from 'react';
import { useSettings } from '../../frame/context';
import { run_action } from '../../frame/query';
import type { Settings } from '../../frame/answer_schemas';
import { Icon, type IconName } from '../../kit/Icon';

export function SettingsPage({ title, lead, side, children }: { title: string; lead?: string; side?: ReactNode; children: ReactNode }) {
  return (
    <div className={'s-settings' + (side ? ' s-settings--side' : '')}>
      <div>
        <h2 className="t-h3">{title}</h2>
        {lead ? <p className="s-soft s-settings__lead">{lead}</p> : null}
        {children}
      </div>
      {side ? <div className="s-settings__side">{side}</div> : null}
    </div>
  );
}

export function SettingsGroup({ title, right, children }: { title?: string; right?: ReactNode; children: ReactNode }) {
  return (
    <section className="s-group" aria-label={title}>
      {title ? (
        <h3 className="s-group__head t-h5">
          {title} {right}
        </h3>
      ) : null}
      {children}
    </section>
  );
}

// `icon` is an icon's name, or what to draw in its place.
export function SettingsRow({ icon, title, text, control }: { icon?: ReactNode; title: ReactNode; text?: ReactNode; control?: ReactNode }) {
  return (
    <div className="s-row">
      {icon ? <span className="s-place__tile">{typeof icon === 'string' ? <Icon name={icon as IconName} size={16} /> : icon}</span> : null}
      <span className="s-place__words">
        <b>{title}</b>
        {text ? <small className="s-soft">{text}</small> : null}
      </span>
      {control}
    </div>
  );
}

// The settings that are on or off.
export type SettingsSwitch = { [K in keyof Settings]: Settings[K] extends boolean ? K : never }[keyof Settings];

// The settings with the change being saved laid over them; a refused save falls back.
export function useSettingsEdit(): [Settings, (patch: Partial<Settings>) => Promise<void>] {
  const stored = useSettings();
  const [pending, setPending] = useState<Partial<Settings>>({});
  const save = async (patch: Partial<Settings>) => {
    setPending((p) => ({ ...p, ...patch }));
    const ok = await run_action('settings.set', patch, { refresh: ['boot'] });
    if (ok === undefined)
      setPending((p) => {
        const next = { ...p };
        for (const k of Object.keys(patch) as (keyof Settings)[]) delete next[k];
        return next;
      });
  };
  return [{ ...stored, ...pending }, save];
}
