import { useState } from 'react';
import { run_action, useEngineQuery } from '../../frame/query';
import { Button, WorkButton } from '../../kit/Button';
import { Switch } from '../../kit/forms';
import { Callout } from '../../kit/small';
import { BrandIcon, Icon } from '../../kit/Icon';
import { relative_day } from '../../kit/fmt';
import { show_toast } from '../../kit/Toasts';
import { AI_CLIENTS, TRY_QUESTIONS, client_command, connection_line, keyring_notice, last_client } from './settings_model';
import { SettingsGroup, SettingsPage, SettingsRow, useSettingsEdit } from './settings_parts';

function copy(text: string, toast: string) {
  void navigator.clipboard?.writeText(text).catch(() => {});
  show_toast({ text: toast, icon: 'copy' });
}

export function AiPage() {
  const [s, save] = useSettingsEdit();
  const ai = useEngineQuery('ai', {}, { staleTime: 0, refetchInterval: 10_000 });
  const [setting, setSetting] = useState<string | null>(null);
  const on = !!s.aiOn;
  const address = ai.data?.address ?? '';
  const last = ai.data?.last;
  const lastBrand = last ? last_client(last.client) : undefined;
  const keyring = keyring_notice(ai.data?.keyring);
  const side = (
    <SettingsGroup title="Try asking">
      {TRY_QUESTIONS.map((q) => (
        <button key={q} type="button" className="s-link s-try" onClick={() => copy(q, 'Question copied')}>
          <span>{q}</span> <Icon name="copy" size={14} />
        </button>
      ))}
    </SettingsGroup>
  );
  return (
    <SettingsPage title="Connect your own AI" lead="Velmora has no built-in AI. Connect the one you already use, and it can read your real data." side={side}>
      {keyring ? <Callout icon="warning-circle" title={keyring.title} text={keyring.text} /> : null}
      <div className="s-box s-row">
        <span className="s-place__words">
          <b>{on ? 'Connection is on' : 'Connection is off'}</b>
          <small className="s-soft">{connection_line(on, address)}</small>
        </span>
        <Switch label="AI connection" checked={on} onChange={(v) => void save({ aiOn: v })} />
      </div>
      <SettingsGroup title="Add it to">
        {AI_CLIENTS.map((c) => (
          <SettingsRow
            key={c.id}
            icon={<BrandIcon name={c.brand} size={20} />}
            title={c.name}
            text={c.how === 'file' ? 'Adds Velmora to its settings file' : 'One command in the terminal'}
            control={
              c.how === 'file' ? (
                <Button
                  size="sm"
                  disabled={!on}
                  loading={setting === c.id}
                  onClick={async () => {
                    setSetting(c.id);
                    await run_action('ai.setup', { client: c.id }, { done: (a) => 'Done. Restart the app to see it.' + (a?.backup ? ' The old settings file was kept next to it.' : '') });
                    setSetting(null);
                  }}
                >
                  Set up
                </Button>
              ) : (
                <Button size="sm" icon="copy" disabled={!on || !ai.data} onClick={() => copy(client_command(c.id, ai.data!.program), `Paste it into the terminal, then start ${c.name}`)}>
                  Copy command
                </Button>
              )
            }
          />
        ))}
        <SettingsRow
          icon={<BrandIcon name="mcp" size={20} />}
          title="Another app"
          text="Any app that supports MCP. The address has your secret in it."
          control={
            <span className="s-line">
              <Button size="sm" icon="copy" disabled={!on || !address} onClick={() => copy(`${address}/${ai.data?.token ?? ''}`, 'Address copied. Do not share it.')}>
                Copy address
              </Button>
              <WorkButton
                size="sm"
                icon="arrows-clockwise"
                onClick={() => run_action('ai.newToken', {}, { refresh: ['ai'], done: 'The old address stopped working. Copy the new one.' })}
              >
                New secret
              </WorkButton>
            </span>
          }
        />
      </SettingsGroup>
      <SettingsGroup title="What it may do">
        <SettingsRow title="Read your apps, keywords and history" text="Needed for any question" control={<Switch label="Read" checked={!!s.aiRead} onChange={(v) => void save({ aiRead: v })} />} />
        <SettingsRow title="Add and change" text="Keywords, countries, competitors, notes and drafts. You can undo it" control={<Switch label="Add" checked={!!s.aiWrite} onChange={(v) => void save({ aiWrite: v })} />} />
        <SettingsRow title="Remove" text="Keywords, competitors and countries. Off until you allow it" control={<Switch label="Remove" checked={!!s.aiRemove} onChange={(v) => void save({ aiRemove: v })} />} />
      </SettingsGroup>
      {last ? (
        <p className="s-soft s-line">
          {lastBrand ? <BrandIcon name={lastBrand.brand} size={15} /> : null}
          {` ${last.client} ${last.text}, ${relative_day(last.at * 1000, new Date(), true)}`}
        </p>
      ) : null}
    </SettingsPage>
  );
}
