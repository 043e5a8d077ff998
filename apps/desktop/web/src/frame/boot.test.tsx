import type { ComponentType } from 'react';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor, fireEvent } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { BootGate } from './BootGate';
import { LoadedPart } from './LoadedPart';
import { make_query_client } from './query';
import { BootContext } from './boot_context';
import { ready_app_frame } from './app_frame';
import { recorded } from '../test/recorded';
import { shell_answer } from '../test/shell_recorded';
import { toast_store } from '../kit/Toasts';

afterEach(() => {
  delete window.__velmora;
});

function mount(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const calls: string[] = [];
  window.__velmora = {
    invoke: async (cmd, args = {}) => {
      calls.push(cmd === 'call' ? String(args.method) : cmd);
      return answer(cmd, args);
    },
    listen: () => () => {},
  };
  render(
    <QueryClientProvider client={make_query_client()}>
      <BootGate app={() => <p>the app</p>} onboarding={() => <p>the onboarding</p>} />
    </QueryClientProvider>,
  );
  return calls;
}

const boot = (onboarded: boolean) => {
  const answer = recorded('boot');
  answer.settings.onboarded = onboarded;
  return answer;
};

describe('BootGate', () => {
  it('shows the onboarding until the settings say onboarded', async () => {
    mount(() => boot(false));
    expect(screen.getByRole('status', { name: 'Opening Velmora' })).toBeTruthy();
    await screen.findByText('the onboarding');
  });
  it('shows the app when onboarded', async () => {
    mount(() => boot(true));
    await screen.findByText('the app');
  });
  it('a damaged data file leads to the rescue screen with the backups', async () => {
    const calls = mount((cmd) => {
      if (cmd === 'rescue') return [{ path: '/b/1.db', at: 1700000000, size: 10 }];
      throw { code: 'DATA_DAMAGED', message: 'The data file is damaged. Restore the last backup.' };
    });
    await screen.findByText('Your data file is damaged', {}, { timeout: 4000 });
    expect(await screen.findByText('Choose a backup to continue with. The damaged file is kept next to it.')).toBeTruthy();
    expect(screen.queryByText(/Restore the last backup/)).toBeNull();
    fireEvent.click(await screen.findByRole('button', { name: 'Use this one' }));
    await waitFor(() => expect(calls).toContain('restart'));
  });
  it('says when there is no backup', async () => {
    mount((cmd) => {
      if (cmd === 'rescue') return [];
      throw { code: 'DATA_DAMAGED', message: 'Damaged.' };
    });
    await screen.findByText(/^There is no backup on this computer to go back to\. To start over, move the damaged file/, {}, { timeout: 4000 });
    // Without a backup the screen does not ask to choose one.
    expect(screen.queryByText(/Choose a backup/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Show my data' })).toBeTruthy();
  });
  it('any other failure shows its message with a retry, which starts the program again', async () => {
    let fail = true;
    const calls = mount((cmd) => {
      if (cmd === 'restart') return null;
      if (fail) throw { code: 'INTERNAL', message: 'The disk is full.' };
      return boot(true);
    });
    await screen.findByText('Velmora could not open', {}, { timeout: 3000 });
    expect(screen.getByText('The disk is full.')).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText('the app');
    // The shell answers every call with the error of its one start until the program starts again.
    expect(calls).toContain('restart');
  });
  it('a data folder another program has open says so, and opens once a new start gets it', async () => {
    let held = true;
    const calls = mount((cmd) => {
      if (cmd === 'restart') {
        held = false;
        return null;
      }
      if (held) throw { code: 'DATA_IN_USE', message: 'Velmora is already using this data folder in another program.', detail: 'another program holds the lock on /d/velmora.lock' };
      return boot(true);
    });
    await screen.findByText('Velmora is open elsewhere', {}, { timeout: 3000 });
    expect(screen.getByText('Velmora is already using this data folder in another program.')).toBeTruthy();
    expect(screen.getByText('Close it there, then try again. Your data is fine.')).toBeTruthy();
    expect(screen.queryByText('Your data file is damaged')).toBeNull();
    expect(screen.getByRole('button', { name: 'Show my data' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText('the app');
    expect(calls.filter((c) => c === 'restart')).toHaveLength(1);
  });
  it('what the start could not do is told once, as a toast', async () => {
    const notice = 'The backup could not be restored because it is damaged. Your data is as it was.';
    const told = () => toast_store.getState().toasts.filter((t) => t.text === notice);
    let first = true;
    const client = make_query_client();
    window.__velmora = {
      invoke: async () => {
        const answer = boot(true);
        answer.startNotice = first ? notice : null;
        first = false;
        return answer;
      },
      listen: () => () => {},
    };
    const { rerender } = render(
      <QueryClientProvider client={client}>
        <BootGate app={() => <p>the app</p>} onboarding={() => <p>the onboarding</p>} />
      </QueryClientProvider>,
    );
    await screen.findByText('the app');
    expect(told()).toHaveLength(1);
    expect(told()[0].tone).toBe('danger');
    // Drawn again, and the boot answer asked for again (as a settings change does): once still.
    rerender(
      <QueryClientProvider client={client}>
        <BootGate app={() => <p>the app</p>} onboarding={() => <p>the onboarding</p>} />
      </QueryClientProvider>,
    );
    await act(() => client.refetchQueries({ queryKey: ['boot', {}] }));
    expect(told()).toHaveLength(1);
  });
  it.each([
    ['the rescue screen', 'Your data file is damaged', { code: 'DATA_DAMAGED', message: 'Damaged.' }],
    ['the could-not-open screen', 'Velmora could not open', { code: 'INTERNAL', message: 'The disk is full.' }],
    ['the in-use screen', 'Velmora is open elsewhere', { code: 'DATA_IN_USE', message: 'Velmora is already using this data folder in another program.' }],
  ])('"Show my data" on %s asks the shell, and says where the folder is when it cannot be shown', async (_, heading, failure) => {
    let shown: unknown = null;
    const calls = mount((cmd) => {
      if (cmd === 'rescue') return [];
      if (cmd === 'show_folder') {
        if (shown) throw shown;
        return null;
      }
      throw failure;
    });
    await screen.findByText(heading, {}, { timeout: 4000 });
    fireEvent.click(screen.getByRole('button', { name: 'Show my data' }));
    await waitFor(() => expect(calls).toContain('show_folder'));
    expect(screen.queryByRole('alert')).toBeNull();
    // The shell's own answer when no file manager could open the folder.
    shown = shell_answer('show_folder_failed');
    fireEvent.click(screen.getByRole('button', { name: 'Show my data' }));
    expect((await screen.findByRole('alert')).textContent).toBe((shown as { message: string }).message);
  });
  it('names what stands in the way, as the engine answers a data folder that cannot be written', async () => {
    // The shell's answer when the engine could not open a read-only data folder (the desktop
    // unit EngineLinkTest.AReadOnlyDataFolderIsNamedInTheAnswerThePageGets keeps it true).
    const answer = JSON.parse(readFileSync(resolve(__dirname, '../test/open_failed.json'), 'utf8').replace('$DATA', '/home/me/.local/share/app.velmora.app'));
    mount(() => {
      throw answer;
    });
    await screen.findByText('Velmora could not open', {}, { timeout: 3000 });
    expect(screen.getByText('Something went wrong here. Nothing was lost.')).toBeTruthy();
    expect(screen.getByText('The data folder /home/me/.local/share/app.velmora.app cannot be written.')).toBeTruthy();
  });
});

describe('LoadedPart', () => {
  it('keeps the opening splash until the part is loaded, then shows it', async () => {
    let loaded: (part: ComponentType) => void = () => {};
    render(<LoadedPart load={() => new Promise((resolve) => (loaded = resolve))} />);
    expect(screen.getByRole('status', { name: 'Opening Velmora' })).toBeTruthy();
    loaded(() => <p>the part</p>);
    await screen.findByText('the part');
    expect(screen.queryByRole('status', { name: 'Opening Velmora' })).toBeNull();
  });
  it('a part that could not be loaded says so and loads again on Try again', async () => {
    let attempts = 0;
    const load = async () => {
      attempts += 1;
      if (attempts === 1) throw new Error('Importing a module script failed.');
      return () => <p>the part</p>;
    };
    render(<LoadedPart load={load} />);
    await screen.findByText('Velmora could not open');
    expect(screen.getByText('Importing a module script failed.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText('the part');
    expect(attempts).toBe(2);
  });
});

describe('the app frame', () => {
  // The frame is shown once the router has loaded its address: its first drawing holds the
  // layout and the screen, not a pass without them that a transition then fills. (The router is
  // one for the page, so one start is tried here.)
  it('started at the start address, its first drawing holds the layout and the overview', async () => {
    window.location.hash = '';
    window.__velmora = { invoke: () => new Promise(() => {}), listen: () => () => {} };
    vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
    const Frame = await ready_app_frame();
    const { container } = render(
      <QueryClientProvider client={make_query_client()}>
        <BootContext.Provider value={boot(true)}>
          <Frame />
        </BootContext.Provider>
      </QueryClientProvider>,
    );
    expect(container.querySelector('.d-content .d-content__page')?.childElementCount).toBeGreaterThan(0);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Overview');
    expect(window.location.hash).toBe('#/overview');
  });
});
