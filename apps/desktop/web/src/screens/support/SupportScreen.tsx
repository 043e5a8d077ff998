import { useEffect, useRef, useState } from 'react';
import { useParams } from '@tanstack/react-router';
import { useBoot, useNavigate } from '../../frame/context';
import { call_engine, error_text } from '../../frame/bridge';
import { run_action, useEngineQuery } from '../../frame/query';
import { Page } from '../../parts/small';
import { Chip } from '../../dialogs/WordsInput';
import { Button, WorkButton } from '../../kit/Button';
import { useBusy } from '../../kit/busy';
import { Checkbox, TextArea } from '../../kit/forms';
import { EmptyState } from '../../kit/small';
import { relative_day } from '../../kit/fmt';
import { SUPPORT_TOPICS, asks_closing, can_send, new_ticket_args, outbox_text, status_text, type Ticket } from './support_model';

const OFFLINE = 'Saved. It goes out when you are online.';
const AFTER = ['tickets', 'outbox'];

function NewMessageForm({ onSent }: { onSent: (sent: boolean) => void }) {
  const boot = useBoot();
  const [topic, setTopic] = useState<string>('problem');
  const [text, setText] = useState('');
  const [technical, setTechnical] = useState(true);
  const [busy, during] = useBusy();
  const outbox = useEngineQuery('outbox', {}, { staleTime: 0 });
  const waiting = outbox_text(outbox.data?.waiting ?? 0);
  const send = async () => {
    if (!can_send(text) || busy) return;
    const a = await during(() =>
      run_action('ticket.new', new_ticket_args(topic, text, technical, boot), {
        refresh: AFTER,
        done: (r) => (r?.sent ? 'Sent. The answer comes here and by email.' : OFFLINE),
      }),
    );
    if (a) {
      setText('');
      onSent(!!a.sent);
    }
  };
  return (
    <form
      className="s-form"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <h2 className="t-h4">How can we help?</h2>
      <div className="s-line">
        {SUPPORT_TOPICS.map((t) => (
          <Chip key={t.id} icon={false} on={topic === t.id} onClick={() => setTopic(t.id)}>
            {t.label}
          </Chip>
        ))}
      </div>
      <TextArea label="Your message" hideLabel autoFocus maxLength={4000} placeholder="What happened, and what did you expect?" value={text} onChange={(e) => setText(e.target.value)} rows={8} />
      <div className="s-check-hint">
        <Checkbox label="Send the app version and the system" checked={technical} onChange={setTechnical} />
        <small className="s-soft">Your apps, keywords and notes are not sent.</small>
      </div>
      <small className="s-soft">We answer here</small>
      {waiting ? <small className="s-soft">{waiting}</small> : null}
      <Button type="submit" kind="main" size="lg" block icon="paper-plane-tilt" loading={busy} disabled={!can_send(text)}>
        Send
      </Button>
    </form>
  );
}

function TicketThread({ ticket }: { ticket: Ticket }) {
  const [reply, setReply] = useState('');
  const [busy, during] = useBusy();
  const field = useRef<HTMLInputElement>(null);
  const marked = useRef(false);
  useEffect(() => {
    if (ticket.unread && !marked.current) {
      marked.current = true;
      void call_engine('tickets.read').catch(() => undefined);
    }
  }, [ticket.unread]);
  const send = async () => {
    const message = reply.trim();
    if (!message || busy) return;
    const a = await during(() => run_action('ticket.reply', { id: ticket.id, message }, { refresh: ['tickets'], done: (r) => (r?.sent ? undefined : OFFLINE) }));
    if (a) setReply('');
  };
  const n = ticket.messages.length;
  return (
    <div className="s-thread">
      <h2 className="t-h4">{ticket.subject}</h2>
      <small className="s-soft">{(n === 1 ? '1 message' : `${n} messages`) + (ticket.status === 'closed' ? ', closed' : '')}</small>
      <div className="s-thread__list">
        {ticket.messages.map((m) => (
          <div key={String(m.id)} className={'s-bubble' + (m.from === 'support' ? ' s-bubble--ours' : '')}>
            <small className="s-soft">{`${m.from === 'support' ? 'Velmora' : 'You'}, ${relative_day(m.at, new Date(), true)}`}</small>
            <p>{m.body}</p>
          </div>
        ))}
      </div>
      {asks_closing(ticket) ? (
        <div className="s-note">
          <b>Did this solve it?</b>
          <WorkButton
            size="sm"
            icon="check"
            onClick={() => run_action('ticket.close', { id: ticket.id }, { refresh: ['tickets'], done: 'Closed. Write back any time to open it again.' })}
          >
            Yes, close it
          </WorkButton>
          <Button size="sm" onClick={() => field.current?.focus()}>
            Not yet
          </Button>
        </div>
      ) : null}
      <div className="s-reply">
        <label className="a-visually-hidden" htmlFor="reply">
          Write back
        </label>
        <input
          ref={field}
          id="reply"
          className="a-input a-input--md"
          placeholder="Write back"
          maxLength={4000}
          value={reply}
          onChange={(e) => setReply(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void send();
            }
          }}
        />
        <Button icon="paper-plane-tilt" disabled={!reply.trim() || busy} onClick={() => void send()}>
          Send
        </Button>
      </div>
    </div>
  );
}

export function SupportScreen() {
  const { id }: { id?: string } = useParams({ strict: false });
  const navigate = useNavigate();
  const tickets = useEngineQuery('tickets', { fresh: true }, { staleTime: 0 });
  const list = tickets.data?.tickets ?? [];
  const named = id && id !== 'new' ? id : null;
  const shown = named ? list.find((t) => t.id === named) : undefined;
  let right: React.ReactNode;
  if (shown) right = <TicketThread key={shown.id} ticket={shown} />;
  else if (named && tickets.data) right = <EmptyState icon="chat-circle" title="This message is not here" />;
  else right = <NewMessageForm onSent={(sent) => sent && navigate('/support')} />;
  return (
    <Page
      title="Support"
      sub="A person reads every message"
      right={
        <Button icon="plus" onClick={() => navigate('/support/new')}>
          New message
        </Button>
      }
    >
      <div className="s-two">
        <nav className="s-nav" aria-label="Your messages">
          <button type="button" className="s-nav__item" aria-current={!shown ? 'page' : undefined} onClick={() => navigate('/support/new')}>
            <b>New message</b>
            <small className="s-soft">Problem, question or idea</small>
          </button>
          {tickets.isError ? <small className="s-soft">{error_text(tickets.error)}</small> : null}
          {list.map((t) => (
            <button key={t.id} type="button" className="s-nav__item" aria-current={shown?.id === t.id ? 'page' : undefined} onClick={() => navigate(`/support/${t.id}`)}>
              <span className="s-line">
                <b className="s-cut">{t.subject}</b>
                {t.unread ? <span className="d-dot" role="img" aria-label="New answer" /> : null}
              </span>
              <small className="s-soft">{`${status_text(t.status)} ${relative_day(t.updatedAt)}`}</small>
            </button>
          ))}
        </nav>
        <div className="s-two__main">{right}</div>
      </div>
    </Page>
  );
}
