// "Support Tickets": every shop's tickets; staff answer them and set status and priority.
import { useQueryClient } from '@tanstack/react-query';
import { RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import type { SupportTicket } from '../../core/records';
import { useTab } from '../../core/workspace';
import { ErrorState, Loading, PageHeader, Spinner, useDebounced } from '../../kit';
import {
  TICKET_PRIORITIES,
  TICKET_STATUSES,
  TicketListItem,
  TicketPager,
  selectedTicketId,
  steppedTicketId,
  ticketOptions,
  ticketParam,
} from '../../kit/tickets';
import { ADMIN_BASE } from '../api';
import { StaffTicketView } from './StaffTicketView';

interface TicketPage {
  data?: SupportTicket[];
  total?: number;
  last_page?: number;
}

export default function Tickets() {
  const client = useQueryClient();
  const { params, nonce } = useTab();
  const [typed, setTyped] = useState('');
  const search = useDebounced(typed.trim(), 300);
  const [status, setStatus] = useState('');
  const [priority, setPriority] = useState('');
  const [page, setPage] = useState(1);
  const [chosen, setChosen] = useState<number | null>(null);

  // Opened with {id}: that ticket, each time the tab is opened with it.
  useEffect(() => {
    const asked = ticketParam(params.id);
    if (asked !== null) setChosen(asked);
  }, [params, nonce]);
  useEffect(() => setPage(1), [search, status, priority]);

  const query = useMemo(() => ({ status, priority, search, page, per_page: 50 }), [status, priority, search, page]);
  const list = useList<TicketPage>(`${ADMIN_BASE}/tickets`, query, { refetchInterval: 60_000 });
  const rows = list.data?.data ?? [];
  const total = Number(list.data?.total ?? 0) || 0;
  const lastPage = Number(list.data?.last_page ?? 1) || 1;
  const selected = selectedTicketId(rows, chosen);

  const onListKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const next = steppedTicketId(rows, selected, e.key === 'ArrowDown' ? 1 : -1);
    if (next === null) return;
    setChosen(next);
    e.currentTarget.querySelector<HTMLElement>(`[data-ticket-id="${next}"]`)?.focus();
  };

  let listBody;
  if (list.isLoading) listBody = <Loading />;
  else if (list.error) listBody = <ErrorState error={list.error} onRetry={() => void list.refetch()} />;
  else if (rows.length === 0) listBody = <p className="state muted">No tickets match.</p>;
  else
    listBody = (
      <div className="ticket-list" role="listbox" aria-label="Tickets" onKeyDown={onListKey}>
        {rows.map((t) => (
          <TicketListItem key={t.id} ticket={t} staffView active={t.id === selected} onSelect={() => setChosen(t.id)} />
        ))}
      </div>
    );

  return (
    <section className="page sa-tickets">
      <PageHeader
        title="Support Tickets"
        actions={
          <button type="button" className="btn" disabled={list.isFetching} onClick={() => void invalidatePrefixes(client, `${ADMIN_BASE}/tickets`)}>
            {list.isFetching ? <Spinner /> : <RefreshCw size={14} aria-hidden="true" />} Refresh
          </button>
        }
      />
      <div className="ticket-filters">
        <input
          className="input"
          placeholder="Subject or ticket no…"
          aria-label="Search tickets"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        <select className="input" aria-label="Status" value={status} onChange={(e) => setStatus(e.target.value)}>
          <option value="">All statuses</option>
          {ticketOptions(TICKET_STATUSES).map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        <select className="input" aria-label="Priority" value={priority} onChange={(e) => setPriority(e.target.value)}>
          <option value="">All priorities</option>
          {ticketOptions(TICKET_PRIORITIES).map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </div>
      <div className="ticket-split">
        <div>
          {listBody}
          <TicketPager page={page} lastPage={lastPage} label={`page ${page} of ${lastPage} · ${total} tickets`} onPage={setPage} always />
        </div>
        {selected !== null ? <StaffTicketView key={selected} id={selected} /> : <p className="state muted">Select a ticket.</p>}
      </div>
    </section>
  );
}
