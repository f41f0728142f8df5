// "Support": the shop's tickets with the Quillmere team, each with its conversation.
import { useQueryClient } from '@tanstack/react-query';
import { LifeBuoy, Plus, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import type { SupportTicket } from '../../core/records';
import { ErrorState, Kbd, Loading, PageHeader, Spinner, useShortcut } from '../../kit';
import { TicketListItem, TicketPager, selectedTicketId } from '../../kit/tickets';
import { NewTicketDialog } from './NewTicketDialog';
import { ShopTicketView } from './ShopTicketView';

interface TicketPage {
  data?: SupportTicket[];
  last_page?: number;
}

export default function Support() {
  const client = useQueryClient();
  const [page, setPage] = useState(1);
  const [chosen, setChosen] = useState<number | null>(null);
  const [dialog, setDialog] = useState(false);
  const list = useList<TicketPage>('/support-tickets', { page, per_page: 25 }, { refetchInterval: 60_000 });
  useShortcut('new', () => {
    setDialog(true);
    return true;
  });

  const rows = list.data?.data ?? [];
  const lastPage = Number(list.data?.last_page ?? 1) || 1;
  const selected = selectedTicketId(rows, chosen);

  let body;
  if (list.isLoading) body = <Loading />;
  else if (list.error) body = <ErrorState error={list.error} onRetry={() => void list.refetch()} />;
  else if (rows.length === 0 && selected === null)
    body = <p className="state muted">No tickets yet. Use “New ticket” to contact support.</p>;
  else
    body = (
      <div className="ticket-split">
        <div>
          <div className="ticket-list" role="listbox" aria-label="My tickets">
            {rows.map((t) => (
              <TicketListItem key={t.id} ticket={t} active={t.id === selected} onSelect={() => setChosen(t.id)} />
            ))}
          </div>
          <TicketPager page={page} lastPage={lastPage} label={`page ${page} of ${lastPage}`} onPage={setPage} />
        </div>
        {selected !== null ? <ShopTicketView key={selected} id={selected} /> : null}
      </div>
    );

  return (
    <section className="page support-screen">
      <PageHeader
        title={
          <>
            <LifeBuoy size={18} aria-hidden="true" /> Support
          </>
        }
        sub="Raise a ticket with the Quillmere team and follow the conversation"
        actions={
          <>
            <button
              type="button"
              className="btn"
              disabled={list.isFetching}
              onClick={() => void invalidatePrefixes(client, '/support-tickets')}
            >
              {list.isFetching ? <Spinner /> : <RefreshCw size={14} aria-hidden="true" />} Refresh
            </button>
            <button type="button" className="btn btn-primary" onClick={() => setDialog(true)}>
              <Plus size={14} aria-hidden="true" /> New ticket <Kbd k="Ctrl+N" />
            </button>
          </>
        }
      />
      {body}
      <NewTicketDialog
        open={dialog}
        onClose={() => setDialog(false)}
        onCreated={(ticket) => {
          setChosen(ticket.id);
          void invalidatePrefixes(client, '/support-tickets');
        }}
      />
    </section>
  );
}
