import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { boot_answer, mount_screen, product } from '../test_mount';
import { recorded, recorded_with } from '../../test/recorded';
import { toast_store } from '../../kit/Toasts';
import { SettingsScreen } from './SettingsScreen';
import { home_short, size_text } from './data_model';

afterEach(() => {
  delete window.__velmora;
  toast_store.setState({ toasts: [] });
});

describe('data texts', () => {
  it.each([
    [2_500_000, '2.5 MB'],
    [12_400_000, '12 MB'],
    [10_000_000, '10 MB'],
    [9_999_999, '10.0 MB'],
    [0, '0.0 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(size_text(bytes)).toBe(text);
  });
  it.each([
    ['/home/ann/.local/share/app.velmora.app', '~/.local/share/app.velmora.app'],
    ['/home/ann', '~'],
    ['/Users/ann/Library/x', '~/Library/x'],
    ['C:\\Users\\ann\\AppData', '~\\AppData'],
    ['/homework/ann/x', '/homework/ann/x'],
    ['/srv/home/ann', '/srv/home/ann'],
  ])('%s is shown as %s', (path, short) => {
    expect(home_short(path)).toBe(short);
  });
});

function show(answer: (m: string, a: Record<string, unknown>) => unknown, shell: (cmd: string) => unknown = () => null, products = [product(1, 'Notes'), product(2, 'Empty', { keywords: 0 })]) {
  return mount_screen(SettingsScreen, { boot: boot_answer(products), answer, shell, path: '/settings/data', route: '/settings/$page' });
}

const made = recorded('backups').list[0];
const backups = recorded_with('backups', { list: [{ ...made, path: '/b/1.db', at: 1_766_000_000, size: 2_500_000 }], size: 12_400_000, folder: '/home/ann/Backups' });

describe('data page', () => {
  it('shows the folder under ~, the sizes, and export rows only for products with keywords', async () => {
    show((m) => (m === 'backups' ? backups : null));
    await screen.findByText('~/.local/share/app.velmora.app, 12 MB');
    expect(screen.getByText('2.5 MB')).toBeTruthy();
    expect(screen.getByText('~/Backups')).toBeTruthy();
    expect(screen.getByText('Keywords of Notes')).toBeTruthy();
    expect(screen.queryByText('Keywords of Empty')).toBeNull();
    expect(screen.getByRole('button', { name: 'Show in the file manager' })).toBeTruthy();
  });

  it('a folder that cannot be shown says so', async () => {
    const { shells } = show(
      (m) => (m === 'backups' ? backups : null),
      (cmd) => {
        if (cmd === 'show_folder') throw { code: 'INTERNAL', message: 'no file manager' };
        return null;
      },
    );
    for (const [name, which] of [
      ['Show in the file manager', 'data'],
      ['Show', 'logs'],
    ]) {
      toast_store.setState({ toasts: [] });
      fireEvent.click((await screen.findAllByRole('button', { name }))[0]);
      await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toEqual(['That did not work.']));
      expect(shells.at(-1)).toEqual({ method: 'show_folder', args: { which } });
    }
  });

  it('a cancelled folder question saves nothing', async () => {
    const { calls, shells } = show((m) => (m === 'backups' ? backups : null), () => null);
    fireEvent.click(await screen.findByRole('button', { name: 'Change' }));
    await waitFor(() => expect(shells.some((s) => s.method === 'choose_folder')).toBe(true));
    expect(calls.some((c) => c.method === 'settings.set')).toBe(false);
  });

  it('a backup made now is listed; a refused delete shows in the question and keeps it open', async () => {
    let list = backups.list;
    const { calls } = show((m) => {
      if (m === 'backups') return { ...backups, list };
      if (m === 'backup.now') {
        list = [...list, { ...made, path: '/b/2.db', at: 1_766_000_100, size: 12_400_000 }];
        return recorded_with('backup.now', { path: '/b/2.db' });
      }
      if (m === 'data.delete') throw { code: 'Busy', message: 'A check is running.' };
      return null;
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Back up now' }));
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Restore' })).toHaveLength(2));
    expect(toast_store.getState().toasts.map((t) => t.text)).toContain('Backup made');
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Delete everything' }));
    await screen.findByText('A check is running.');
    expect(screen.getByRole('alertdialog', { name: 'Delete everything?' })).toBeTruthy();
    expect(calls.filter((c) => c.method === 'data.delete')).toHaveLength(1);
  });
});
