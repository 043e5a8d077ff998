import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { boot_answer, mount_screen } from '../test_mount';
import { toast_store } from '../../kit/Toasts';
import { AlertsScreen } from './AlertsScreen';
import { ALERT_RULES, code_digits, code_ready, rule_options, stored_rule } from './alerts_model';
import { recorded, recorded_answer, recorded_with } from '../../test/recorded';

afterEach(() => {
  delete window.__velmora;
  toast_store.setState({ toasts: [] });
});

const move = ALERT_RULES.find((r) => r.id === 'move')!;

describe('alert rules', () => {
  it.each([
    [7, ['3', '5', '10', '20', '50', '7']],
    [10, ['3', '5', '10', '20', '50']],
    [0, ['3', '5', '10', '20', '50', '0']],
  ])('a stored move value of %i offers %j', (value, list) => {
    expect(rule_options(move, value).map((o) => o.value)).toEqual(list);
  });
  it('a rule missing from the settings is value 0 with every channel off', () => {
    expect(stored_rule({}, 'top')).toEqual({ value: 0, computer: false, email: false, telegram: false });
    expect(rule_options(ALERT_RULES[0], 1)[0]).toEqual({ value: '1', label: 'First place' });
  });
  it.each([
    ['123 456', true, '123456'],
    [' 1 2 3 4 5 6 ', true, '123456'],
    ['12345', false, '12345'],
    ['1234567', false, '1234567'],
    ['12-34-56', true, '123456'],
  ])('code %j ready %s', (typed, ready, digits) => {
    expect(code_ready(typed)).toBe(ready);
    expect(code_digits(typed)).toBe(digits);
  });
});

// A channel as the engine's recorded channel list holds it.
const channel = (more: object) => ({ ...recorded('channels')[0], ...more });

function show(channels: unknown, rules: Record<string, unknown> = {}, answer: (m: string, a: Record<string, unknown>) => unknown = recorded_answer) {
  return mount_screen(AlertsScreen, {
    boot: boot_answer([], { settings: { onboarded: true, alerts: { rules, when: 'day' } } as never }),
    answer: (m, a) => (m === 'channels' ? (typeof channels === 'function' ? (channels as () => unknown)() : channels) : answer(m, a)),
    path: '/alerts',
  });
}

describe('alerts screen', () => {
  it('unconfirmed channels leave their boxes off and disabled; the computer is always on offer', async () => {
    show([channel({ id: 'c1', kind: 'email', label: 'a@b.c', confirmed: false })], { top: { value: 10, computer: true, email: true, telegram: true } });
    const email = await screen.findByLabelText('A keyword reaches the top: Email');
    expect((email as HTMLInputElement).checked).toBe(false);
    expect((email as HTMLInputElement).disabled).toBe(true);
    const computer = screen.getByLabelText<HTMLInputElement>('A keyword reaches the top: Computer');
    expect([computer.checked, computer.disabled]).toEqual([true, false]);
    expect(screen.getAllByText('Not connected')).toHaveLength(2);
  });

  it('a tick saves one patch of that rule, and the rhythm saves at once', async () => {
    const { calls } = show([]);
    fireEvent.click(await screen.findByLabelText('A sharp move: Computer'));
    await waitFor(() => expect(calls.filter((c) => c.method === 'settings.set').map((c) => c.args)).toEqual([{ alerts: { rules: { move: { computer: true } } } }]));
    expect((screen.getByLabelText<HTMLInputElement>('A sharp move: Computer')).checked).toBe(true);
    fireEvent.click(screen.getByLabelText('Once a week'));
    await waitFor(() => expect(calls.filter((c) => c.method === 'settings.set').at(-1)?.args).toEqual({ alerts: { when: 'week' } }));
  });

  it('"Send a test" sends one sample and one test per confirmed channel', async () => {
    const list = [
      channel({ id: 'c1', kind: 'email', label: 'a@b.c', confirmed: true }),
      channel({ id: 'c2', kind: 'telegram', label: '@ann', confirmed: true }),
      channel({ id: 'c3', kind: 'email', label: 'x@y.z', confirmed: false }),
    ];
    const { calls } = show(list);
    await screen.findByText('@ann');
    fireEvent.click(screen.getByRole('button', { name: 'Send a test' }));
    await waitFor(() => expect(calls.filter((c) => c.method === 'channel.test').map((c) => c.args)).toEqual([{ id: 'c1' }, { id: 'c2' }]));
    expect(calls.filter((c) => c.method === 'alerts.sample')).toHaveLength(1);
  });

  it('an e-mail channel: address, then a code typed with blanks, then connected', async () => {
    let confirmed = false;
    const { calls } = show(
      () => (confirmed ? [channel({ id: 'c9', kind: 'email', label: 'ann@example.org', confirmed: true })] : []),
      {},
      (m) => {
        if (m === 'channel.add') return recorded_with('channel.add', { channel: { id: 'c9' } });
        if (m === 'channel.confirm') {
          confirmed = true;
          return channel({ id: 'c9', kind: 'email', label: 'ann@example.org', confirmed: true });
        }
        return recorded_answer(m);
      },
    );
    fireEvent.click((await screen.findAllByRole('button', { name: 'Connect' }))[0]);
    const dialog = await screen.findByRole('dialog', { name: 'Alerts by email' });
    const send = within(dialog).getByRole<HTMLButtonElement>('button', { name: 'Send the code' });
    expect(send.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText('Your email'), { target: { value: ' ann@example.org ' } });
    fireEvent.click(send);
    await within(dialog).findByText('We sent a code to ann@example.org.');
    expect(calls.find((c) => c.method === 'channel.add')?.args).toEqual({ kind: 'email', email: 'ann@example.org' });
    const connect = within(dialog).getByRole<HTMLButtonElement>('button', { name: 'Connect' });
    fireEvent.change(within(dialog).getByLabelText('Code'), { target: { value: '12 345' } });
    expect(connect.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText('Code'), { target: { value: '123 456' } });
    fireEvent.click(connect);
    await waitFor(() => expect(calls.find((c) => c.method === 'channel.confirm')?.args).toEqual({ id: 'c9', code: '123456' }));
    await screen.findByText('ann@example.org');
    expect(toast_store.getState().toasts.map((t) => t.text)).toContain('Email connected');
  });

  it('a refused code shows its error under the field and keeps the dialog open', async () => {
    show([], {}, (m) => {
      if (m === 'channel.add') return recorded_with('channel.add', { channel: { id: 'c9' } });
      if (m === 'channel.confirm') throw { code: 'Refused', message: 'That code is not right.' };
      return null;
    });
    fireEvent.click((await screen.findAllByRole('button', { name: 'Connect' }))[0]);
    const dialog = await screen.findByRole('dialog', { name: 'Alerts by email' });
    fireEvent.change(within(dialog).getByLabelText('Your email'), { target: { value: 'ann@example.org' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send the code' }));
    fireEvent.change(await within(dialog).findByLabelText('Code'), { target: { value: '000000' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Connect' }));
    await within(dialog).findByText('That code is not right.');
    expect(toast_store.getState().toasts).toHaveLength(0);
  });
});
