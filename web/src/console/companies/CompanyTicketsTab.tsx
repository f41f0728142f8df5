import type { SupportTicket } from '../../core/records';
import { useTab } from '../../core/workspace';
import { Empty, formatDateTime } from '../../kit';
import { TicketPriorityBadge, TicketStatusBadge } from '../../kit/tickets/tickets';

/** The company's latest tickets; a row opens it on the tickets screen. */
export function CompanyTicketsTab({ tickets }: { tickets: SupportTicket[] }) {
  const { open } = useTab();
  if (tickets.length === 0) return <Empty>No support tickets from this company.</Empty>;
  const show = (t: SupportTicket) => open('sa-tickets', { id: t.id });
  return (
    <div className="card">
      <table className="table">
        <thead>
          <tr>
            <th>Ticket</th>
            <th>Subject</th>
            <th>Status</th>
            <th>Priority</th>
            <th>Opened</th>
          </tr>
        </thead>
        <tbody>
          {tickets.map((t) => (
            <tr key={t.id} onClick={() => show(t)} className="row-link">
              <td className="mono">{t.ticket_no}</td>
              <td>
                <button
                  type="button"
                  className="link-btn"
                  onClick={(e) => {
                    e.stopPropagation();
                    show(t);
                  }}
                >
                  {t.subject}
                </button>
              </td>
              <td>
                <TicketStatusBadge status={t.status} />
              </td>
              <td>
                <TicketPriorityBadge priority={t.priority} />
              </td>
              <td>{formatDateTime(t.created_at)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="muted">Latest 10 tickets.</p>
    </div>
  );
}
