import type { SupportTicket } from '../../core/records';
import { Badge, type BadgeTone } from '../badges/Badge';
import { formatDateTime, humanize } from '../format/format';
import './tickets.css';

// The ticket vocabulary shared by the console's ticket screens and the shop's support screen.
export const TICKET_STATUSES = ['open', 'in_progress', 'waiting_customer', 'resolved', 'closed'] as const;
export const TICKET_PRIORITIES = ['low', 'normal', 'high', 'urgent'] as const;
export const TICKET_CATEGORIES = ['general', 'billing', 'bug', 'feature', 'data', 'training'] as const;

export const ticketOptions = (values: readonly string[]) => values.map((value) => ({ value, label: humanize(value) }));

const STATUS_TONES: Readonly<Record<string, BadgeTone>> = {
  open: 'blue',
  in_progress: 'purple',
  waiting_customer: 'yellow',
  resolved: 'green',
  closed: 'gray',
};
const PRIORITY_TONES: Readonly<Record<string, BadgeTone>> = { low: 'gray', normal: 'blue', high: 'orange', urgent: 'red' };

export function TicketStatusBadge({ status }: { status: string }) {
  return <Badge tone={STATUS_TONES[status] ?? 'gray'}>{status.replace(/_/g, ' ')}</Badge>;
}

export function TicketPriorityBadge({ priority }: { priority: string }) {
  return <Badge tone={PRIORITY_TONES[priority] ?? 'gray'}>{priority}</Badge>;
}

/** The conversation of a ticket; the viewer's own messages on the right. */
export function TicketThread({ ticket, staffView }: { ticket: Pick<SupportTicket, 'messages'>; staffView: boolean }) {
  const messages = ticket.messages ?? [];
  if (messages.length === 0) return <p className="state muted">No messages yet.</p>;
  return (
    <div className="ticket-thread">
      {messages.map((m) => (
        <div key={m.id} className={`bubble-row ${m.is_staff === staffView ? 'mine' : 'theirs'}`}>
          <div className={`bubble ${m.is_staff ? 'staff' : 'customer'}`}>
            <div className="bubble-head">
              <b>{m.user?.name ?? (m.is_staff ? 'Support' : 'Customer')}</b>
              {m.is_staff ? <Badge tone="purple">support</Badge> : null}
              <span className="muted">{formatDateTime(m.created_at)}</span>
            </div>
            <div className="bubble-body" style={{ whiteSpace: 'pre-wrap' }}>
              {m.body}
            </div>
          </div>
        </div>
      ))}
    </div>
  );
}

/**
 * One ticket of a list (role option): subject and status, then number, priority, last activity
 * and the message count; the console adds the company and the assignee.
 */
export function TicketListItem({
  ticket,
  active,
  onSelect,
  staffView = false,
}: {
  ticket: SupportTicket;
  active: boolean;
  onSelect: () => void;
  staffView?: boolean;
}) {
  return (
    <button
      type="button"
      role="option"
      aria-selected={active}
      tabIndex={active ? 0 : -1}
      data-ticket-id={ticket.id}
      className={`ticket-item${active ? ' active' : ''}`}
      onClick={onSelect}
    >
      <span className="ticket-item-head">
        <span className="ticket-item-subject">{ticket.subject}</span>
        <TicketStatusBadge status={ticket.status} />
      </span>
      <span className="ticket-item-meta muted">
        <span className="mono">{ticket.ticket_no}</span>
        <TicketPriorityBadge priority={ticket.priority} />
        <span>{formatDateTime(ticket.last_reply_at ?? ticket.created_at)}</span>
        {ticket.messages_count !== undefined && ticket.messages_count !== null ? <span>{ticket.messages_count} msg</span> : null}
      </span>
      {staffView ? (
        <span className="ticket-item-meta muted">
          <span>{ticket.company?.name ?? `#${ticket.company_id ?? ''}`}</span>
          {ticket.assignee?.name ? <span>→ {ticket.assignee.name}</span> : null}
        </span>
      ) : null}
    </button>
  );
}

/** "Prev", the page line, "Next"; unless `always`, shown only when there is more than one page. */
export function TicketPager({
  page,
  lastPage,
  label,
  onPage,
  always = false,
}: {
  page: number;
  lastPage: number;
  label: string;
  onPage: (page: number) => void;
  always?: boolean;
}) {
  if (lastPage <= 1 && !always) return null;
  return (
    <div className="ticket-pager">
      <button type="button" className="btn btn-sm" disabled={page <= 1} onClick={() => onPage(page - 1)}>
        Prev
      </button>
      <span className="muted">{label}</span>
      <button type="button" className="btn btn-sm" disabled={page >= lastPage} onClick={() => onPage(page + 1)}>
        Next
      </button>
    </div>
  );
}
