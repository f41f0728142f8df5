// Claim memos: the branch's memos by status, a memo's detail with its print, and the form
// that creates or edits one.
import { useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import { CLAIM_STATUSES, type Claim, type Id } from '../../core/records';
import { useAuth } from '../../core/session';
import { DataTable, Kbd, PageHeader, pagedTableProps, useShortcut, type Column } from '../../kit';
import { ClaimDetail } from './ClaimDetail';
import { ClaimForm } from './ClaimForm';
import { ClaimStatusBadge } from './ClaimStatusBadge';
import { statusText, typeShort } from './claim-rules';
import './claims.css';

export const SEARCH_PLACEHOLDER = 'Search claim no, supplier, credit note…';

const COLUMNS: Column<Claim>[] = [
  { key: 'claim_no', label: 'Claim No', sortable: true, render: (c) => <b>{c.claim_no}</b>, csv: (c) => c.claim_no },
  { key: 'claim_date', label: 'Date', type: 'date', sortable: true },
  { key: 'claim_type', label: 'Type', render: (c) => typeShort(c.claim_type), csv: (c) => c.claim_type },
  { key: 'supplier', label: 'Supplier', render: (c) => c.supplier?.name ?? '', csv: (c) => c.supplier?.name ?? '' },
  { key: 'reason', label: 'Reason' },
  { key: 'items_count', label: 'Items', type: 'number', render: (c) => String(c.items_count ?? 0), csv: (c) => c.items_count ?? 0 },
  { key: 'total_amount', label: 'Amount', type: 'money', sortable: true },
  { key: 'received_amount', label: 'Received', type: 'money' },
  { key: 'balance_amount', label: 'Balance', type: 'money', sortable: true },
  { key: 'status', label: 'Status', render: (c) => <ClaimStatusBadge status={c.status} />, csv: (c) => c.status },
];

/** Which dialog is open: the form (new or an edit), or a memo's detail. */
type Open = { form: 'new' } | { form: 'edit'; claim: Claim } | { detail: Id } | null;

export default function ClaimsScreen() {
  const { can } = useAuth();
  const manager = can('claims.manage');
  const [status, setStatus] = useState('');
  const [open, setOpen] = useState<Open>(null);
  const extra = useMemo(() => ({ status: status || null }), [status]);
  const paged = usePaged<Claim>('/claims', extra, { sort: 'id', dir: 'desc' });
  const { setPage } = paged;
  useShortcut('new', () => {
    if (!manager) return false;
    setOpen({ form: 'new' });
    return undefined;
  });
  const table = pagedTableProps(paged);

  return (
    <div className="page claims">
      <PageHeader
        title="Claim Memo (Tax Invoice)/(Delv Challan)"
        actions={
          manager ? (
            <button type="button" className="btn btn-primary" onClick={() => setOpen({ form: 'new' })}>
              New claim memo <Kbd action="new" />
            </button>
          ) : null
        }
      >
        <select
          className="input claims-status"
          aria-label="Status"
          value={status}
          onChange={(e) => {
            setStatus(e.target.value);
            setPage(1);
          }}
        >
          <option value="">All</option>
          {CLAIM_STATUSES.map((s) => (
            <option key={s} value={s}>
              {statusText(s)}
            </option>
          ))}
        </select>
      </PageHeader>
      <DataTable<Claim>
        {...table}
        search={table.search ? { ...table.search, placeholder: SEARCH_PLACEHOLDER } : undefined}
        tableId="claims"
        exportName="claim-memos"
        columns={COLUMNS}
        rowKey={(c) => c.id}
        rowClassName={(c) => (c.status === 'cancelled' ? 'row-muted' : undefined)}
        emptyText="No claim memos yet."
        onRowOpen={(c) => setOpen({ detail: c.id })}
      />
      {open && 'form' in open ? (
        <ClaimForm
          claim={open.form === 'edit' ? open.claim : null}
          onClose={() => setOpen(null)}
          onSaved={(id) => setOpen({ detail: id })}
        />
      ) : null}
      {open && 'detail' in open ? (
        <ClaimDetail key={open.detail} id={open.detail} onClose={() => setOpen(null)} onEdit={(claim) => setOpen({ form: 'edit', claim })} />
      ) : null}
    </div>
  );
}
