// Purchase history: the supplier bills of a period with their balances; a bill opens in a
// dialog with its lines, returns, PDF and the purchase return.
import { useEffect, useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import type { Id, Purchase } from '../../core/records';
import { useTab } from '../../core/workspace';
import {
  Combobox,
  DataTable,
  DateRange,
  PageHeader,
  StatusBadge,
  cls,
  defaultDateRange,
  formatDate,
  formatNumber,
  pagedTableProps,
  toNumber,
  type Column,
  type DateRangeValue,
} from '../../kit';
import { PurchaseDetail } from './PurchaseDetail';
import { balanceIsDue, isCancelled, purchaseBalance } from './purchase-return';
import './purchase-history.css';

function BalanceCell({ value }: { value: number }) {
  return <span className={cls(balanceIsDue(value) && 'balance-due')}>{formatNumber(value)}</span>;
}

export const HISTORY_COLUMNS: Column<Purchase>[] = [
  { key: 'entry_no', label: 'Entry no', width: 110, sortable: true, render: (p) => <b>{p.entry_no}</b>, csv: (p) => p.entry_no ?? '' },
  { key: 'invoice_no', label: 'Invoice no', sortable: true },
  { key: 'invoice_date', label: 'Invoice date', type: 'date', sortable: true, csv: (p) => formatDate(p.invoice_date) },
  { key: 'supplier', label: 'Supplier', render: (p) => p.supplier?.name ?? '', csv: (p) => p.supplier?.name ?? '' },
  { key: 'net_amount', label: 'Net amount', type: 'money', sortable: true },
  { key: 'paid_amount', label: 'Paid', type: 'money' },
  {
    key: 'balance',
    label: 'Balance',
    align: 'right',
    render: (p) => <BalanceCell value={purchaseBalance(p)} />,
    csv: (p) => purchaseBalance(p).toFixed(2),
  },
  { key: 'status', label: 'Status', render: (p) => <StatusBadge status={p.status} />, csv: (p) => p.status ?? '' },
  { key: 'source', label: 'Source', render: (p) => <span className="muted">{p.source}</span>, csv: (p) => p.source ?? '' },
];

/** "Page total ({n})" and the sums of net, paid and balance of the rows shown. */
export function pageTotals(rows: readonly Purchase[]): { net: number; paid: number; balance: number } {
  let net = 0;
  let paid = 0;
  let balance = 0;
  for (const p of rows) {
    net += toNumber(p.net_amount);
    paid += toNumber(p.paid_amount);
    balance += purchaseBalance(p);
  }
  return { net, paid, balance };
}

export default function PurchaseHistoryScreen() {
  const { params, nonce } = useTab();
  const [range, setRange] = useState<DateRangeValue>(() => defaultDateRange());
  const [supplierId, setSupplierId] = useState<Id | null>(null);
  const [supplierLabel, setSupplierLabel] = useState<string | null>(null);
  const [openId, setOpenId] = useState<Id | null>(null);
  const extra = useMemo(() => ({ from: range.from, to: range.to, supplier_id: supplierId }), [range, supplierId]);
  const paged = usePaged<Purchase>('/purchases', extra, { sort: 'invoice_date', dir: 'desc' });
  const { setPage } = paged;

  // Each opening with a purchase id shows that purchase, replacing the one open.
  useEffect(() => {
    const asked = Number(params.purchaseId);
    if (Number.isInteger(asked) && asked > 0) setOpenId(asked);
  }, [params.purchaseId, nonce]);

  const totals = pageTotals(paged.rows);
  const footer =
    paged.rows.length > 0 ? (
      <tr className="page-total">
        <td colSpan={4}>Page total ({paged.rows.length})</td>
        <td className="num">{formatNumber(totals.net)}</td>
        <td className="num">{formatNumber(totals.paid)}</td>
        <td className="num">
          <BalanceCell value={totals.balance} />
        </td>
        <td colSpan={2} />
      </tr>
    ) : null;

  return (
    <div className="page purchase-history">
      <PageHeader title="Purchase History" sub="Supplier invoices received">
        <div className="purchase-history-filters">
          <DateRange
            value={range}
            onChange={(next) => {
              setRange(next);
              setPage(1);
            }}
          />
          <div className="supplier-filter">
            <Combobox
              path="/suppliers"
              value={supplierId}
              valueLabel={supplierLabel}
              placeholder="All suppliers"
              aria-label="Supplier"
              onChange={(id, option) => {
                setSupplierId(id == null ? null : Number(id));
                setSupplierLabel(option?.label ?? null);
                setPage(1);
              }}
            />
          </div>
        </div>
      </PageHeader>
      <DataTable<Purchase>
        {...pagedTableProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Entry / invoice no / supplier…' }}
        tableId="purchase-history"
        exportName="purchases"
        columns={HISTORY_COLUMNS}
        rowKey={(p) => p.id}
        rowClassName={(p) => (isCancelled(p) ? 'row-muted' : undefined)}
        emptyText="No purchases in this period."
        footer={footer}
        onRowOpen={(p) => setOpenId(p.id)}
      />
      {openId != null ? <PurchaseDetail key={openId} id={openId} onClose={() => setOpenId(null)} /> : null}
    </div>
  );
}
