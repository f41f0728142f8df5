// Sales History (F10): the bills of a period, one bill's detail with every action on it,
// and the return mode the billing screen hands the cashier to.
import { Undo2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { usePaged } from '../../core/data';
import type { Sale } from '../../core/records';
import { DOCUMENT_TYPES, DOCUMENT_TYPE_LABELS } from '../../core/sales/sales';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  Badge,
  Combobox,
  DataTable,
  DateRange,
  PageHeader,
  StatusBadge,
  cls,
  defaultDateRange,
  formatDate,
  formatNumber,
  humanize,
  pagedTableProps,
  toNumber,
  useShortcutApi,
  type Column,
  type ComboId,
  type DateRangeValue,
} from '../../kit';
import { historyParams, tabIntent } from './history-rules';
import { NOT_COUNTED, SaleDetail } from './SaleDetail';
import './sales-history.css';

const plain = (value: unknown) => toNumber(value).toFixed(2);

function billTypeCell(sale: Sale) {
  if (!sale.document_type) return null;
  if (sale.document_type === 'invoice') return <small>Invoice</small>;
  const label = (DOCUMENT_TYPE_LABELS[sale.document_type as keyof typeof DOCUMENT_TYPE_LABELS] ?? humanize(sale.document_type)).replace(
    ' (not counted)',
    '',
  );
  return sale.document_type === 'flagship' ? (
    <Badge tone="purple" title={NOT_COUNTED}>
      {label}
    </Badge>
  ) : (
    <Badge tone="gray">{label}</Badge>
  );
}

export const HISTORY_COLUMNS: readonly Column<Sale>[] = [
  { key: 'invoice_no', label: 'Invoice', render: (s) => <strong className="mono">{s.invoice_no}</strong>, csv: (s) => s.invoice_no },
  { key: 'bill_date', label: 'Date', render: (s) => formatDate(s.bill_date), csv: (s) => formatDate(s.bill_date) },
  { key: 'customer_name', label: 'Customer', render: (s) => s.customer_name || 'Walk in', csv: (s) => s.customer_name ?? '' },
  { key: 'customer_phone', label: 'Phone', hidden: true },
  { key: 'doctor_name', label: 'Doctor', hidden: true },
  { key: 'sale_type', label: 'Type', hidden: true, render: (s) => humanize(s.sale_type), csv: (s) => s.sale_type },
  { key: 'net_amount', label: 'Net', type: 'money', render: (s) => formatNumber(s.net_amount), csv: (s) => plain(s.net_amount) },
  { key: 'paid_amount', label: 'Paid', type: 'money', render: (s) => formatNumber(s.paid_amount), csv: (s) => plain(s.paid_amount) },
  {
    key: 'balance_amount',
    label: 'Balance',
    type: 'money',
    render: (s) => <span className={cls(toNumber(s.balance_amount) > 0 && 'text-red')}>{formatNumber(s.balance_amount)}</span>,
    csv: (s) => plain(s.balance_amount),
  },
  { key: 'status', label: 'Status', render: (s) => <StatusBadge status={s.status} />, csv: (s) => s.status },
  { key: 'document_type', label: 'Bill type', render: billTypeCell, csv: (s) => s.document_type },
  { key: 'source', label: 'Source', render: (s) => <small className="muted">{s.source ?? ''}</small>, csv: (s) => s.source ?? '' },
];

export default function SalesHistoryScreen() {
  const { can } = useAuth();
  const { params, nonce, open, active } = useTab();
  const shortcuts = useShortcutApi();
  const [range, setRange] = useState<DateRangeValue>(() => defaultDateRange());
  const [status, setStatus] = useState('');
  const [documentType, setDocumentType] = useState('');
  const [customer, setCustomer] = useState<{ id: ComboId | null; label: string }>({ id: null, label: '' });
  const [openId, setOpenId] = useState<number | null>(null);
  const [returnMode, setReturnMode] = useState(false);
  // The return dialog opens at once only for a bill picked from the list in return mode.
  const [returnFirst, setReturnFirst] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);

  const extra = useMemo(
    () => historyParams({ from: range.from, to: range.to, status, documentType, customerId: customer.id }),
    [range, status, documentType, customer.id],
  );
  const paged = usePaged<Sale>('/sales', extra, { per_page: 25 });
  const { setPage } = paged;
  useEffect(() => setPage(1), [extra, setPage]);

  // Tab parameters are read again on every reopening of the tab.
  useEffect(() => {
    const intent = tabIntent(params);
    if (intent.openId !== null) {
      setReturnMode(false);
      setReturnFirst(false);
      setOpenId(intent.openId);
    } else if (intent.returnMode) {
      setReturnMode(true);
      const timer = setTimeout(() => rootRef.current?.querySelector<HTMLInputElement>('input.dt-search')?.focus(), 50);
      return () => clearTimeout(timer);
    }
    return undefined;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nonce]);

  const openRow = (sale: Sale) => {
    setReturnFirst(returnMode);
    setOpenId(Number(sale.id));
  };

  // "Search, then press Enter": Enter in the search box opens the first bill found, once the
  // list answers the text typed.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    if (event.key !== 'Enter' || !target.matches('input.dt-search')) return;
    const typed = (target as HTMLInputElement).value.trim();
    const first = paged.rows[0];
    if (!first || paged.query.isFetching || typed === '' || typed !== paged.search.trim()) return;
    event.preventDefault();
    openRow(first);
  };

  return (
    <div ref={rootRef} className="page sales-history" onKeyDown={onKeyDown}>
      <PageHeader
        title="Sales History"
        sub={`${paged.total} bills`}
        actions={
          <>
            {can('sales.return') ? (
              <button type="button" className="btn" title="Customer has no bill" onClick={() => shortcuts.trigger('returnNoBill')}>
                Return without bill <kbd>Alt+R</kbd>
              </button>
            ) : null}
            {can('sales.create') ? (
              <button type="button" className="btn btn-primary" onClick={() => open('sales-entry', undefined, { newInstance: true })}>
                New bill
              </button>
            ) : null}
          </>
        }
      >
        <div className="history-filters">
          <DateRange value={range} onChange={setRange} />
          <select className="input" aria-label="Status" value={status} onChange={(e) => setStatus(e.target.value)}>
            <option value="">All status</option>
            <option value="final">Final</option>
            <option value="cancelled">Cancelled</option>
          </select>
          <select className="input" aria-label="Bill type" value={documentType} onChange={(e) => setDocumentType(e.target.value)}>
            <option value="">All bill types</option>
            {DOCUMENT_TYPES.map((type) => (
              <option key={type} value={type}>
                {DOCUMENT_TYPE_LABELS[type]}
              </option>
            ))}
          </select>
          <Combobox<{ id: ComboId; name: string; phone?: string | null }>
            className="history-customer"
            path="/customers"
            placeholder="All customers"
            aria-label="Customer"
            allowClear
            value={customer.id}
            valueLabel={customer.label}
            toOption={(row) => ({ id: row.id, label: row.name, sub: row.phone ?? undefined, raw: row })}
            onChange={(id, option) => setCustomer({ id, label: option?.label ?? '' })}
          />
        </div>
      </PageHeader>
      {returnMode ? (
        <div className="history-return-mode" role="note">
          <Undo2 size={16} aria-hidden />
          <span>Pick a bill to return - search by invoice no. or customer, then press Enter. No bill?</span>
          <button type="button" className="btn btn-sm" onClick={() => shortcuts.trigger('returnNoBill')}>
            Return without bill (Alt+R)
          </button>
          <button type="button" className="btn btn-sm btn-ghost" onClick={() => setReturnMode(false)}>
            Dismiss
          </button>
        </div>
      ) : null}
      <DataTable<Sale>
        tableId="sales-history"
        exportName="sales-history"
        columns={HISTORY_COLUMNS}
        {...pagedTableProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Search invoice / customer / phone…' }}
        emptyText="No bills in this period."
        rowClassName={(s) => (s.status === 'cancelled' ? 'row-muted' : undefined)}
        onRowOpen={openRow}
      />
      {/* The detail is a dialog over the whole page: shown only while this tab is the one in front. */}
      {openId !== null && active ? (
        <SaleDetail
          key={openId}
          saleId={openId}
          returnFirst={returnFirst}
          onClose={() => {
            setOpenId(null);
            setReturnFirst(false);
          }}
        />
      ) : null}
    </div>
  );
}
