import { Send } from 'lucide-react';
import { useRef, useState } from 'react';
import { useList } from '../../core/data';
import { stripShortcutHints } from '../../core/http';
import type { SupportTicket } from '../../core/records';
import { ErrorState, Loading, Spinner, formatDateTime, humanize, useShortcut } from '../../kit';
import {
  TICKET_PRIORITIES,
  TICKET_STATUSES,
  TicketThread,
  replyBody,
  ticketOptions,
} from '../../kit/tickets';
import { ADMIN_BASE, adminPost, adminPut, useAdminAction, useOpenCompany } from '../api';

function Options({ values }: { values: readonly string[] }) {
  return (
    <>
      {ticketOptions(values).map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </>
  );
}

/** One ticket as staff see it: status and priority set at once, the thread and the reply. */
export function StaffTicketView({ id }: { id: number }) {
  const query = useList<{ data: SupportTicket }>(`${ADMIN_BASE}/tickets/${id}`);
  const { run, busy } = useAdminAction();
  const openCompany = useOpenCompany();
  const [text, setText] = useState('');
  const [replyStatus, setReplyStatus] = useState('waiting_customer');
  const box = useRef<HTMLTextAreaElement>(null);
  const ticket = query.data?.data;

  const send = async () => {
    const body = replyBody(text, true);
    if (body === null || busy) return;
    const done = await run(() => adminPost(`/tickets/${id}/reply`, { body, status: replyStatus }), 'Reply sent - the company is notified');
    if (done === undefined) return;
    setText('');
    setReplyStatus('waiting_customer');
  };
  useShortcut('confirm', () => {
    if (document.activeElement !== box.current) return false;
    void send();
    return true;
  });
  const change = (member: 'status' | 'priority', value: string) =>
    void run(() => adminPut(`/tickets/${id}`, { [member]: value }), 'Ticket updated');

  if (query.isLoading) return <Loading />;
  if (query.error || !ticket) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  const companyId = ticket.company_id;
  return (
    <div className="ticket-view">
      <div className="ticket-view-head">
        <h3>{ticket.subject}</h3>
        <label className="inline-field">
          Status{' '}
          <select className="input input-sm" value={ticket.status} disabled={busy} onChange={(e) => change('status', e.target.value)}>
            <Options values={TICKET_STATUSES} />
          </select>
        </label>
        <label className="inline-field">
          Priority{' '}
          <select className="input input-sm" value={ticket.priority} disabled={busy} onChange={(e) => change('priority', e.target.value)}>
            <Options values={TICKET_PRIORITIES} />
          </select>
        </label>
      </div>
      <div className="muted">
        <span className="mono">{ticket.ticket_no}</span> · {humanize(ticket.category)} ·{' '}
        {ticket.company?.name && companyId !== undefined ? (
          <button type="button" className="link-btn" onClick={() => openCompany({ id: companyId, name: ticket.company!.name })}>
            {ticket.company.name}
          </button>
        ) : (
          `company #${companyId ?? ''}`
        )}
        {ticket.company?.phone ? ` · ${ticket.company.phone}` : ''}
        {ticket.user?.name ? ` · by ${ticket.user.name}${ticket.user.email ? ` <${ticket.user.email}>` : ''}` : ''} · opened{' '}
        {formatDateTime(ticket.created_at)}
      </div>
      <TicketThread ticket={ticket} staffView />
      <div className="ticket-reply">
        <textarea
          ref={box}
          className="input"
          aria-label="Reply"
          placeholder={stripShortcutHints('Reply to the customer… (Ctrl+Enter to send)')}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="ticket-reply-actions">
          <label className="inline-field">
            Set status to{' '}
            <select className="input input-sm" value={replyStatus} onChange={(e) => setReplyStatus(e.target.value)}>
              <Options values={TICKET_STATUSES} />
            </select>
          </label>
          <button type="button" className="btn btn-primary" disabled={busy || replyBody(text, true) === null} onClick={() => void send()}>
            {busy ? <Spinner /> : <Send size={14} aria-hidden="true" />} Send reply
          </button>
        </div>
      </div>
    </div>
  );
}
