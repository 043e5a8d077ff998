// Support tickets as the engine answers them and the rules of the message form.
import type { Ticket } from '../../frame/answer_schemas';

export const SUPPORT_TOPICS = [
  { id: 'problem', label: 'Problem' },
  { id: 'question', label: 'Question' },
  { id: 'idea', label: 'Idea' },
] as const;

export type { Ticket };
export type TicketMessage = Ticket['messages'][number];

export const SUBJECT_MAX = 90;
export const MESSAGE_MIN = 3;

// The subject: the text up to its first sentence end or line break, at most 90 characters.
// It is cut by code points, so a character outside the basic plane is never split in half.
export function ticket_subject(text: string): string {
  const t = text.trim();
  const end = t.search(/[.\n\r!?]/);
  const head = end >= 0 ? t.slice(0, end) : t;
  return Array.from(head).slice(0, SUBJECT_MAX).join('');
}

export function can_send(text: string): boolean {
  return text.trim().length >= MESSAGE_MIN;
}

export function status_text(status: string): string {
  return status === 'answered' ? 'Answered' : status === 'closed' ? 'Closed' : 'Sent';
}

export function outbox_text(waiting: number): string | null {
  if (waiting <= 0) return null;
  return waiting === 1 ? 'One message waits for the internet.' : `${waiting} messages wait for the internet.`;
}

export function asks_closing(t: Ticket): boolean {
  const last = t.messages[t.messages.length - 1];
  return !!last && last.from === 'support' && t.status !== 'closed';
}

export function new_ticket_args(topic: string, text: string, technical: boolean, boot: { version: string; os: string }): Record<string, unknown> {
  const message = text.trim();
  return { topic, subject: ticket_subject(message), message, ...(technical ? { technical: `Velmora ${boot.version}, ${boot.os}` } : {}) };
}
