import { useQueryClient } from '@tanstack/react-query';
import { Send } from 'lucide-react';
import { useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage, stripShortcutHints } from '../../core/http';
import type { SupportTicket } from '../../core/records';
import { ErrorState, Loading, Spinner, formatDateTime, humanize, useShortcut, useToast } from '../../kit';
import { TicketPriorityBadge, TicketStatusBadge, TicketThread, replyBody } from '../../kit/tickets';

/** One of the shop's tickets: its conversation and the reply box. */
export function ShopTicketView({ id }: { id: number }) {
  const toast = useToast();
  const client = useQueryClient();
  const query = useList<{ data: SupportTicket }>(`/support-tickets/${id}`);
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);
  const ticket = query.data?.data;

  const send = async () => {
    const body = replyBody(text, false);
    if (body === null || sending) return;
    setSending(true);
    try {
      await apiClient.post(`/support-tickets/${id}/reply`, { body });
      setText('');
      await invalidatePrefixes(client, '/support-tickets');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSending(false);
    }
  };
  // Ctrl+Enter is the "confirm" key; it sends only from this reply box.
  useShortcut('confirm', () => {
    if (document.activeElement !== box.current) return false;
    void send();
    return true;
  });

  if (query.isLoading) return <Loading />;
  if (query.error || !ticket) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  const reopens = ticket.status === 'resolved' || ticket.status === 'closed';
  return (
    <div className="ticket-view">
      <div className="ticket-view-head">
        <h3>{ticket.subject}</h3>
        <TicketStatusBadge status={ticket.status} />
        <TicketPriorityBadge priority={ticket.priority} />
      </div>
      <div className="muted">
        <span className="mono">{ticket.ticket_no}</span> · {humanize(ticket.category)} · opened {formatDateTime(ticket.created_at)}
      </div>
      <TicketThread ticket={ticket} staffView={false} />
      <div className="ticket-reply">
        <textarea
          ref={box}
          className="input"
          aria-label="Reply"
          placeholder={stripShortcutHints('Write a reply… (Ctrl+Enter to send)')}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="ticket-reply-actions">
          {reopens ? <span className="muted">Replying re-opens this ticket.</span> : null}
          <button
            type="button"
            className="btn btn-primary"
            disabled={sending || replyBody(text, false) === null}
            onClick={() => void send()}
          >
            {sending ? <Spinner /> : <Send size={14} aria-hidden="true" />} Send reply
          </button>
        </div>
      </div>
    </div>
  );
}
