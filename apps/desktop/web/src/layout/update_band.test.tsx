import { afterEach, describe, expect, it } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import { boot_answer, mount_screen } from '../screens/test_mount';
import { recorded } from '../test/recorded';
import { shell_answer } from '../test/shell_recorded';
import { UpdateBand } from './UpdateBand';

afterEach(() => {
  delete window.__velmora;
});

function show(update_ready: unknown) {
  return mount_screen(UpdateBand, {
    boot: boot_answer([]),
    answer: (m) => (m === 'status' ? recorded('status') : null),
    shell: (cmd) => (cmd === 'update_ready' ? update_ready : null),
  });
}

describe('update band', () => {
  it('names the version of the update the shell downloaded, as the shell answers it', async () => {
    const version = shell_answer('update_ready') as string;
    const { shells } = show(version);
    expect(await screen.findByText(`Velmora ${version} is ready`)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Restart now' })).toBeTruthy();
    expect(shells.map((s) => s.method)).toContain('update_ready');
  });
  it('shows nothing while the shell holds no update', async () => {
    const { shells } = show(shell_answer('update_ready_none'));
    await waitFor(() => expect(shells.map((s) => s.method)).toContain('update_ready'));
    expect(screen.queryByText(/is ready/)).toBeNull();
  });
});
