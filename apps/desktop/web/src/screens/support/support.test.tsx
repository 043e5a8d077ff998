import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { boot_answer, mount_screen } from '../test_mount';
import { recorded, recorded_answer, recorded_with } from '../../test/recorded';
import { toast_store } from '../../kit/Toasts';
import { SupportScreen } from './SupportScreen';
import { asks_closing, can_send, new_ticket_args, outbox_text, ticket_subject, type Ticket } from './support_model';

afterEach(() => {
  delete window.__velmora;
  toast_store.setState({ toasts: [] });
});

const boot = { version: '1.2.0', os: 'Debian GNU/Linux 12' };

describe('support rules', () => {
  it.each([
    ['Sync broke. It was fine yesterday.', 'Sync broke'],
    ['Why is my rank empty?\nIt used to show', 'Why is my rank empty'],
    ['No ending at all', 'No ending at all'],
    ['Wow! Great', 'Wow'],
  ])('subject of %j is %j', (text, subject) => {
    expect(ticket_subject(text)).toBe(subject);
  });
  it('a 120-character question gets its first 90 characters', () => {
    const q = 'a'.repeat(119) + '?';
    expect(ticket_subject(q)).toBe('a'.repeat(90));
  });
  it('cuts by code points, never inside a surrogate pair', () => {
    const text = 'x'.repeat(89) + '😀😀 more';
    const s = ticket_subject(text);
    expect(Array.from(s)).toHaveLength(90);
    expect(s.endsWith('😀')).toBe(true);
    expect(s).not.toMatch(/[\uD800-\uDBFF]$/);
  });
  it.each([
    ['ab', false],
    ['  ab  ', false],
    ['abc', true],
  ])('%j can be sent: %s', (t, ok) => {
    expect(can_send(t)).toBe(ok);
  });
  it('adds the version and system only with the flag on', () => {
    expect(new_ticket_args('idea', ' Dark mode please ', true, boot)).toEqual({ topic: 'idea', subject: 'Dark mode please', message: 'Dark mode please', technical: 'Velmora 1.2.0, Debian GNU/Linux 12' });
    expect('technical' in new_ticket_args('idea', 'Dark mode', false, boot)).toBe(false);
  });
  it.each([
    [0, null],
    [1, 'One message waits for the internet.'],
    [3, '3 messages wait for the internet.'],
  ])('outbox of %i reads %s', (n, text) => {
    expect(outbox_text(n)).toBe(text);
  });
  it('asks about closing only after an answer of the team on an open ticket', () => {
    const t = (from: string, status: string): Ticket => ({ id: '1', subject: 's', status, unread: false, updatedAt: 0, messages: [{ id: 1, from, at: 0, body: 'b' }] });
    expect([asks_closing(t('support', 'answered')), asks_closing(t('user', 'sent')), asks_closing(t('support', 'closed'))]).toEqual([true, false, false]);
  });
});

// An open ticket that support answered and the user has not read yet.
const ticket: Ticket = recorded('tickets answered').tickets[0];

function show(path: string, answer: (m: string, a: Record<string, unknown>) => unknown) {
  return mount_screen(SupportScreen, { boot: boot_answer([], boot), answer, path, route: '/support/$id' });
}

describe('support screen', () => {
  it('an offline message is kept and the form says it waits', async () => {
    let waiting = 0;
    const { calls, router } = show('/support/new', (m) => {
      if (m === 'tickets') return recorded('tickets');
      if (m === 'outbox') return recorded_with('outbox', { waiting });
      if (m === 'ticket.new') {
        waiting = 1;
        return recorded_with('ticket.new', { sent: false });
      }
      return recorded_answer(m);
    });
    const box = await screen.findByLabelText('Your message');
    const send = screen.getByRole<HTMLButtonElement>('button', { name: 'Send' });
    fireEvent.change(box, { target: { value: 'ab' } });
    expect(send.disabled).toBe(true);
    fireEvent.change(box, { target: { value: 'The app froze. Twice.' } });
    fireEvent.click(send);
    await waitFor(() => expect(toast_store.getState().toasts.map((t) => t.text)).toContain('Saved. It goes out when you are online.'));
    expect(calls.find((c) => c.method === 'ticket.new')?.args).toEqual({ topic: 'problem', subject: 'The app froze', message: 'The app froze. Twice.', technical: 'Velmora 1.2.0, Debian GNU/Linux 12' });
    await screen.findByText('One message waits for the internet.');
    expect((screen.getByLabelText<HTMLTextAreaElement>('Your message')).value).toBe('');
    expect(router.state.location.pathname).toBe('/support/new');
  });

  it('a thread marks itself read once, offers closing, and a route to a missing ticket says so', async () => {
    const { calls } = show('/support/t1', (m) => (m === 'tickets' ? { tickets: [ticket] } : m === 'outbox' ? recorded_with('outbox', { waiting: 0 }) : recorded_answer(m)));
    await screen.findByText('Hi, we are on it.');
    expect(screen.getByText('2 messages')).toBeTruthy();
    await waitFor(() => expect(calls.filter((c) => c.method === 'tickets.read')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Yes, close it' }));
    await waitFor(() => expect(calls.find((c) => c.method === 'ticket.close')?.args).toEqual({ id: 't1' }));
  });

  it('a route to an unknown ticket shows the form until the list is in, then says it is not here', async () => {
    let release: (v: unknown) => void = () => {};
    show('/support/zz', (m) => (m === 'tickets' ? new Promise((r) => (release = r)) : recorded_with('outbox', { waiting: 0 })));
    await screen.findByText('How can we help?');
    release({ tickets: [ticket] });
    await screen.findByText('This message is not here');
  });
});
