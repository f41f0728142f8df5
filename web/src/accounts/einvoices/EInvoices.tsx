// The period's B2B invoices with their IRN state; a row opens the sale in sales history.
import { RefreshCw } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useList } from '../../core/data';
import { saveBlob } from '../../core/download';
import { errorMessage, fetchBlob } from '../../core/http';
import { EINVOICE_STATUS_LABELS, EINVOICE_STATUS_TONES, type EInvoiceState } from '../../core/records';
import { useTab } from '../../core/workspace';
import { Badge, DataTable, DateRange, PageHeader, defaultDateRange, readFailure, useToast, type Column, type DateRangeValue } from '../../kit';
import { BULK_DONE, problemsText, statusTooltip, summaryLine, type EInvoiceRow, type EInvoiceSummary } from './einvoices';
import './einvoices.css';

const STATUSES = Object.keys(EINVOICE_STATUS_LABELS) as EInvoiceState[];

export default function EInvoices() {
  const tab = useTab();
  const toast = useToast();
  const [range, setRange] = useState<DateRangeValue>(() => defaultDateRange());
  const [status, setStatus] = useState('');
  const [saving, setSaving] = useState(false);
  const params = useMemo(() => ({ from: range.from, to: range.to, status: status || null }), [range, status]);
  const query = useList<{ data?: EInvoiceRow[]; summary?: EInvoiceSummary }>('/einvoice/invoices', params);
  const rows = Array.isArray(query.data?.data) ? query.data.data : [];

  const bulk = async () => {
    if (saving) return;
    setSaving(true);
    try {
      const { blob, filename } = await fetchBlob('/einvoice/export', { from: range.from, to: range.to }).catch(readFailure);
      saveBlob(blob, filename || 'einvoice.json');
      toast.success(BULK_DONE);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  const columns: Column<EInvoiceRow>[] = [
    { key: 'invoice_no', label: 'Invoice', className: 'mono' },
    { key: 'bill_date', label: 'Date', type: 'date', width: 96 },
    { key: 'customer_name', label: 'Customer' },
    { key: 'customer_gstin', label: 'GSTIN', className: 'mono' },
    { key: 'taxable_amount', label: 'Taxable', type: 'money' },
    { key: 'net_amount', label: 'Net', type: 'money' },
    {
      key: 'status',
      label: 'Status',
      csv: (r) => EINVOICE_STATUS_LABELS[r.status as EInvoiceState] ?? r.status,
      render: (r) => (
        <span title={statusTooltip(r)}>
          <Badge tone={EINVOICE_STATUS_TONES[r.status as EInvoiceState] ?? 'gray'}>{EINVOICE_STATUS_LABELS[r.status as EInvoiceState] ?? r.status}</Badge>
        </span>
      ),
    },
    { key: 'ack_no', label: 'Ack No', className: 'mono' },
    { key: 'eway_bill_no', label: 'E-way bill', className: 'mono' },
    {
      key: 'errors',
      label: 'Problems',
      csv: problemsText,
      render: (r) => <span className="einvoice-problems">{problemsText(r)}</span>,
    },
  ];

  return (
    <div className="page einvoices">
      <PageHeader
        title="E-invoices"
        sub={summaryLine(query.data?.summary)}
        actions={
          <>
            <button type="button" className="btn" onClick={() => void query.refetch()}>
              <RefreshCw size={14} /> Refresh
            </button>
            <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void bulk()}>
              Bulk JSON for IRP
            </button>
          </>
        }
      >
        <DateRange value={range} onChange={setRange} />
        <select className="input input-sm einvoice-status" aria-label="Status" value={status} onChange={(e) => setStatus(e.target.value)}>
          <option value="">All</option>
          {STATUSES.map((s) => (
            <option key={s} value={s}>
              {EINVOICE_STATUS_LABELS[s]}
            </option>
          ))}
        </select>
      </PageHeader>
      <DataTable<EInvoiceRow>
        rows={rows}
        loading={query.isLoading}
        fetching={query.isFetching}
        error={query.error ?? undefined}
        onRetry={() => void query.refetch()}
        localSearch
        tableId="einvoices"
        exportName="einvoices"
        emptyText="No B2B GST invoices in this period."
        columns={columns}
        onRowOpen={(r) => tab.open('sales-history', { saleId: r.id })}
      />
    </div>
  );
}
