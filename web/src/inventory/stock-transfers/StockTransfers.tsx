// Stock transfers between branches: summary cards, the list by direction and status, the
// editor and the transfer dialog.
import { ArrowDownToLine, ArrowUpFromLine, CheckCircle2, Clock } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useList, usePaged } from '../../core/data';
import type { Id } from '../../core/records';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  DataTable,
  PageHeader,
  StatCard,
  StatusBadge,
  SubTabs,
  formatDate,
  formatNumber,
  pagedTableProps,
  toNumber,
  type Column,
} from '../../kit';
import { TransferDetail } from './TransferDetail';
import { TransferEditor } from './TransferEditor';
import { TRANSFER_STATUSES, type StockTransfer, type TransferSummary } from './transfer-records';
import './stock-transfers.css';

type Direction = 'all' | 'incoming' | 'outgoing';
export const SUMMARY_REFRESH_MS = 120_000;

/** The direction a tab parameter asks for, or null for anything else. */
export function directionParam(tab: unknown): Direction | null {
  return tab === 'incoming' || tab === 'outgoing' ? tab : null;
}

const branchName = (name: string | null | undefined, id: Id) => name ?? String(id);

const COLUMNS: Column<StockTransfer>[] = [
  { key: 'transfer_no', label: 'Transfer No', render: (t) => <b className="mono">{t.transfer_no}</b>, csv: (t) => t.transfer_no },
  { key: 'created_at', label: 'Date', render: (t) => formatDate(t.created_at), csv: (t) => formatDate(t.created_at) },
  { key: 'from', label: 'From', render: (t) => branchName(t.from_branch?.name, t.from_branch_id), csv: (t) => t.from_branch?.name ?? '' },
  { key: 'to', label: 'To', render: (t) => branchName(t.to_branch?.name, t.to_branch_id), csv: (t) => t.to_branch?.name ?? '' },
  { key: 'items_count', label: 'Lines', type: 'number' },
  { key: 'dispatched_value', label: 'Value', type: 'money' },
  { key: 'status', label: 'Status', render: (t) => <StatusBadge status={t.status} />, csv: (t) => t.status },
  { key: 'by', label: 'By', render: (t) => t.creator?.name ?? '', csv: (t) => t.creator?.name ?? '' },
];

export default function StockTransfers() {
  const { can } = useAuth();
  const { params, nonce } = useTab();
  const [direction, setDirection] = useState<Direction>(() => directionParam(params.tab) ?? 'all');
  const [status, setStatus] = useState('');
  const extra = useMemo(
    () => ({ direction: direction === 'all' ? null : direction, status: status || null }),
    [direction, status],
  );
  const paged = usePaged<StockTransfer>('/transfers', extra, { dir: 'desc' });
  const { setPage } = paged;
  const summary = useList<{ data?: TransferSummary }>('/transfers/in-transit', null, { refetchInterval: SUMMARY_REFRESH_MS });
  const [editing, setEditing] = useState(false);
  const [open, setOpen] = useState<Id | null>(null);

  // The tab parameter picks the direction each time the tab is opened with it.
  useEffect(() => {
    const asked = directionParam(params.tab);
    if (asked) {
      setDirection(asked);
      setPage(1);
    }
  }, [params.tab, nonce, setPage]);

  const s = summary.data?.data;
  return (
    <div className="page stock-transfers">
      <PageHeader
        title="Stock Transfers"
        sub={`${paged.total} transfers`}
        actions={
          can('transfers.request') ? (
            <button type="button" className="btn btn-primary" onClick={() => setEditing(true)}>
              New transfer
            </button>
          ) : null
        }
      />
      {s ? (
        <div className="stat-grid">
          <StatCard color="blue" icon={ArrowDownToLine} label="Incoming in transit" value={s.incoming.count} sub={`₹ ${formatNumber(toNumber(s.incoming.value))}`} />
          <StatCard color="orange" icon={ArrowUpFromLine} label="Outgoing in transit" value={s.outgoing.count} sub={`₹ ${formatNumber(toNumber(s.outgoing.value))}`} />
          <StatCard color="yellow" icon={Clock} label="Waiting for approval" value={s.pending_approval} />
          <StatCard color="green" icon={CheckCircle2} label="Approved, to dispatch" value={s.to_dispatch} />
        </div>
      ) : null}
      <div className="transfer-filters">
        <SubTabs<Direction>
          value={direction}
          onChange={(d) => {
            setDirection(d);
            setPage(1);
          }}
          items={[
            { value: 'all', label: 'All' },
            { value: 'incoming', label: 'Incoming' },
            { value: 'outgoing', label: 'Outgoing' },
          ]}
        />
        <select
          className="input input-sm"
          aria-label="Status"
          value={status}
          onChange={(e) => {
            setStatus(e.target.value);
            setPage(1);
          }}
        >
          <option value="">All status</option>
          {TRANSFER_STATUSES.map((st) => (
            <option key={st} value={st}>
              {st.replace(/_/g, ' ')}
            </option>
          ))}
        </select>
      </div>
      <DataTable<StockTransfer>
        {...pagedTableProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Search transfer no…' }}
        tableId="stock-transfers"
        exportName="stock-transfers"
        emptyText="No transfers yet."
        columns={COLUMNS}
        rowKey={(t) => t.id}
        onRowOpen={(t) => setOpen(t.id)}
      />
      {editing ? (
        <TransferEditor
          onClose={() => setEditing(false)}
          onSaved={(id) => {
            setEditing(false);
            setOpen(id);
          }}
        />
      ) : null}
      {open != null ? <TransferDetail id={open} onClose={() => setOpen(null)} /> : null}
    </div>
  );
}
