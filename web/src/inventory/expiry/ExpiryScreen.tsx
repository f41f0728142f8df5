// Batches with stock by days to expiry: one tile per bucket of the server's report, and
// the report's rows below.
import { AlertTriangle, CalendarCheck, CalendarClock, Layers } from 'lucide-react';
import { useEffect, useState } from 'react';
import {
  DataTable,
  ErrorState,
  Money,
  PageHeader,
  StatCard,
  cls,
  formatCompact,
  formatMonth,
  formatNumber,
  formatQty,
  toNumber,
  type Column,
} from '../../kit';
import { useExpiryBuckets } from '../stock-shared/stock-hooks';
import { daysLeftCell, expiryBucketTone, expiryFootCount, expiryReportRowClass } from '../stock-shared/stock-rules';
import type { ExpiryReport, ExpiryRow } from '../stock-shared/stock-records';
import '../stock-shared/stock.css';
import './expiry.css';

const COLUMNS: readonly Column<ExpiryRow>[] = [
  {
    key: 'item_name',
    label: 'Item',
    render: (r) => (
      <span>
        <b>{r.item_name}</b> {r.pack_size ? <span className="muted">{r.pack_size}</span> : null}
      </span>
    ),
    csv: (r) => r.item_name ?? '',
  },
  { key: 'rack', label: 'Rack' },
  { key: 'batch_no', label: 'Batch', render: (r) => <span className="mono">{r.batch_no}</span> },
  { key: 'expiry_date', label: 'Expiry', sortable: true, render: (r) => formatMonth(r.expiry_date), csv: (r) => r.expiry_date ?? '' },
  {
    key: 'days_left',
    label: 'Days left',
    align: 'right',
    sortable: true,
    render: (r) => {
      const cell = daysLeftCell(toNumber(r.days_left));
      return <b className={cls(cell.tone === 'expired' && 'stock-out', cell.tone === 'soon' && 'stock-low')}>{cell.text}</b>;
    },
    csv: (r) => toNumber(r.days_left),
  },
  { key: 'quantity', label: 'Qty', type: 'qty', sortable: true },
  { key: 'mrp', label: 'MRP', type: 'money' },
  { key: 'value', label: 'Value', type: 'money', sortable: true },
];

function tileIcon(key: string) {
  if (key === 'expired') return AlertTriangle;
  if (key.endsWith('_plus')) return CalendarCheck;
  return CalendarClock;
}

export default function ExpiryScreen() {
  const [bucket, setBucket] = useState<string | null>(null);
  const query = useExpiryBuckets({ bucket });
  // The last report stays on the tiles while a later read fails.
  const [last, setLast] = useState<ExpiryReport | undefined>(undefined);
  const { report } = query;
  useEffect(() => {
    if (report) setLast(report);
  }, [report]);
  const shown = report ?? last;
  const buckets = Array.isArray(shown?.buckets) ? shown.buckets : [];
  const rows = Array.isArray(shown?.rows) ? shown.rows : [];

  const count = buckets.reduce((sum, b) => sum + toNumber(b.count), 0);
  const value = buckets.reduce((sum, b) => sum + toNumber(b.value), 0);
  const qty = rows.reduce((sum, r) => sum + toNumber(r.quantity), 0);
  const rowValue = rows.reduce((sum, r) => sum + toNumber(r.value), 0);

  const footer = rows.length ? (
    <tr>
      <td colSpan={5} className="muted">
        {expiryFootCount(rows.length)}
      </td>
      <td className="r">
        <b>{formatQty(qty)}</b>
      </td>
      <td />
      <td className="r">
        <b>{formatNumber(rowValue)}</b>
      </td>
    </tr>
  ) : null;

  return (
    <div className="page stock-screen">
      <PageHeader
        title="Expiry"
        sub="Batches with stock, by days to expiry (value at purchase cost)"
        actions={
          bucket ? (
            <button type="button" className="btn btn-sm" onClick={() => setBucket(null)}>
              Show all
            </button>
          ) : null
        }
      />
      {query.isError && !shown ? (
        <ErrorState error={query.error} onRetry={() => void query.refetch()} />
      ) : (
        <div className="expiry-tiles">
          <div className={cls('expiry-tile', bucket === null && 'is-chosen')}>
            <StatCard
              color="slate"
              icon={Layers}
              label="All"
              value={shown ? count : '…'}
              sub={`₹ ${formatCompact(value)}`}
              onClick={() => setBucket(null)}
            />
          </div>
          {buckets.map((b) => (
            <div key={b.key} className={cls('expiry-tile', bucket === b.key && 'is-chosen')}>
              <StatCard
                color={expiryBucketTone(b.key)}
                icon={tileIcon(b.key)}
                label={b.label}
                value={b.count}
                sub={
                  <>
                    {formatQty(b.quantity)} units · <Money symbol value={b.value} />
                  </>
                }
                onClick={() => setBucket(bucket === b.key ? null : b.key)}
              />
            </div>
          ))}
        </div>
      )}
      <DataTable<ExpiryRow>
        columns={COLUMNS}
        rows={rows}
        loading={query.isLoading && !shown}
        fetching={query.isFetching}
        localSearch
        tableId="inventory-expiry"
        exportName={`expiry-${bucket ?? 'all'}`}
        rowClassName={(r) => expiryReportRowClass(toNumber(r.days_left))}
        emptyText={bucket ? 'No batches in this bucket.' : 'No batches with expiry dates in stock.'}
        footer={footer}
      />
    </div>
  );
}
