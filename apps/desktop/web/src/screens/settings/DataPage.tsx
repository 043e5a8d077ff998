import { useState } from 'react';
import { useBoot, useLibrary } from '../../frame/context';
import { call_engine, error_text, shell_api } from '../../frame/bridge';
import { refresh_now, run_action, useEngineQuery, show_error } from '../../frame/query';
import { is_mac } from '../../frame/host';
import { open_dialog } from '../../frame/dialog_store';
import { AskBox } from '../../dialogs/asks';
import { Button, WorkButton } from '../../kit/Button';
import { Switch } from '../../kit/forms';
import { Icon } from '../../kit/Icon';
import { show_toast } from '../../kit/Toasts';
import { relative_day } from '../../kit/fmt';
import type { Answer } from '../../frame/answer_schemas';
import { home_short, size_text } from './data_model';
import { SettingsGroup, SettingsPage, SettingsRow, useSettingsEdit } from './settings_parts';

type Backup = Answer<'backups'>['list'][number];

async function export_csv(method: 'export.keywords' | 'export.history', args: Record<string, unknown>) {
  try {
    const a = await call_engine(method, args);
    await shell_api.saveText(a.name, a.text);
  } catch (e) {
    show_error(e);
  }
}

// Opens a folder in the file manager; says so when that did not work (no file manager, say).
function show_folder(which: string) {
  shell_api.showFolder(which).catch(() => show_toast({ text: 'That did not work.', tone: 'danger', icon: 'warning-circle' }));
}

export function DataPage() {
  const boot = useBoot();
  const { products } = useLibrary();
  const [s, save] = useSettingsEdit();
  const backups = useEngineQuery('backups');
  const [restoring, setRestoring] = useState<Backup | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [busy, setBusy] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const first = products[0];
  const where = home_short(boot.dataPath) + (backups.data ? `, ${size_text(backups.data.size)}` : '');
  const show = (which: string) => (
    <Button size="sm" icon="folder-open" onClick={() => show_folder(which)}>
      Show
    </Button>
  );
  const side = (
    <SettingsGroup
      title="Backups"
      right={
        <WorkButton
          size="sm"
          onClick={() => run_action('backup.now', {}, { refresh: ['backups'], done: 'Backup made' })}
        >
          Back up now
        </WorkButton>
      }
    >
      {backups.data?.list.length === 0 ? <p className="s-soft">The first one is made after the first check.</p> : null}
      {backups.data?.list.map((b) => (
        <div key={b.path} className="s-line s-backup">
          <Icon name="clock-counter-clockwise" />
          <span className="s-line__name">
            {relative_day(b.at * 1000, new Date(), true)} <small className="s-soft">{size_text(b.size)}</small>
          </span>
          <Button size="sm" onClick={() => setRestoring(b)}>
            Restore
          </Button>
        </div>
      ))}
    </SettingsGroup>
  );
  return (
    <SettingsPage title="Data and backup" lead="Your apps, keywords, notes and history live in one file on this computer." side={side}>
      <SettingsGroup>
        <SettingsRow
          title="Where it is"
          text={where}
          control={
            <Button size="sm" icon="folder-open" onClick={() => show_folder('data')}>
              {is_mac() ? 'Show in Finder' : 'Show in the file manager'}
            </Button>
          }
        />
        <SettingsRow title="Log files" text="The last 7 days, without keywords, emails or your key" control={show('logs')} />
        <SettingsRow title="Back up every day" text="Keeps the last 14" control={<Switch label="Back up every day" checked={!!s.backupDaily} onChange={(v) => void save({ backupDaily: v })} />} />
        <SettingsRow
          title="Backup folder"
          text={backups.data ? home_short(backups.data.folder) : ''}
          control={
            <span className="s-line">
              {show('backups')}
              <Button
                size="sm"
                icon="folder"
                onClick={async () => {
                  try {
                    const folder = await shell_api.chooseFolder();
                    if (folder) {
                      await save({ backupFolder: folder });
                      // The row shows the folder the backups answer names.
                      refresh_now(['backups']);
                    }
                  } catch (e) {
                    show_error(e);
                  }
                }}
              >
                Change
              </Button>
            </span>
          }
        />
      </SettingsGroup>
      <SettingsGroup title="Bring data in">
        {[
          ['From Astro', 'Keywords and countries, from its CSV export'],
          ['From any CSV', 'Only the keyword column is required'],
        ].map(([title, text]) => (
          <SettingsRow
            key={title}
            title={title}
            text={text}
            control={
              <Button size="sm" icon="file-csv" disabled={!first} onClick={() => first && open_dialog({ what: 'import', product: first.id })}>
                Choose file
              </Button>
            }
          />
        ))}
      </SettingsGroup>
      <SettingsGroup title="Take data out">
        {products
          .filter((p) => p.keywords > 0)
          .map((p) => (
            <SettingsRow
              key={String(p.id)}
              title={`Keywords of ${p.name}`}
              text="With today’s numbers, tags and notes"
              control={
                <Button size="sm" icon="export" onClick={() => void export_csv('export.keywords', { product: p.id })}>
                  Export CSV
                </Button>
              }
            />
          ))}
        <SettingsRow
          title="Full history"
          text="Every check since the first day"
          control={
            <Button size="sm" icon="export" onClick={() => void export_csv('export.history', {})}>
              Export CSV
            </Button>
          }
        />
        <SettingsRow
          title="Delete everything"
          text="Makes a last backup first"
          control={
            <Button size="sm" icon="trash" onClick={() => setDeleting(true)}>
              Delete
            </Button>
          }
        />
      </SettingsGroup>
      {restoring ? (
        <AskBox
          icon="clock-counter-clockwise"
          title={`Go back to ${relative_day(restoring.at * 1000, new Date(), true)}?`}
          text="Velmora restarts with that file. What you have now is kept as a backup, so you can come back."
          onClose={() => setRestoring(null)}
          actions={
            <>
              <Button size="lg" onClick={() => setRestoring(null)}>
                Cancel
              </Button>
              <Button
                size="lg"
                kind="main"
                loading={busy}
                onClick={async () => {
                  setBusy(true);
                  try {
                    await call_engine('backup.restore', { path: restoring.path });
                    await shell_api.restart();
                  } catch (e) {
                    setBusy(false);
                    setRestoring(null);
                    show_error(e);
                  }
                }}
              >
                Restore and restart
              </Button>
            </>
          }
        />
      ) : null}
      {deleting ? (
        <AskBox
          icon="trash"
          title="Delete everything?"
          text="Every app, keyword, note and the whole history. A last backup is made first; delete it yourself if nothing should stay."
          foot={deleteError ? <span className="s-error">{deleteError}</span> : undefined}
          onClose={() => setDeleting(false)}
          actions={
            <>
              <Button size="lg" onClick={() => setDeleting(false)}>
                Cancel
              </Button>
              <Button
                size="lg"
                kind="danger"
                loading={busy}
                onClick={async () => {
                  setBusy(true);
                  setDeleteError(null);
                  try {
                    await call_engine('data.delete');
                    await shell_api.restart();
                  } catch (e) {
                    setBusy(false);
                    setDeleteError(error_text(e));
                  }
                }}
              >
                Delete everything
              </Button>
            </>
          }
        />
      ) : null}
    </SettingsPage>
  );
}
