// Every batch of the active branch in FEFO order (earliest expiry first), for one item or all.
import { useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import type { Batch } from '../../core/records';
import {
  Checkbox,
  Combobox,
  DataTable,
  PageHeader,
  formatMoney,
  formatQty,
  pagedTableProps,
  toNumber,
  type ComboId,
  type Column,
} from '../../kit';
import { ExpiryCell } from '../stock-shared/StockCells';
import { stockExpiryRowClass } from '../stock-shared/stock-rules';
import '../stock-shared/stock.css';

const COLUMNS: readonly Column<Batch>[] = [
  { key: 'batch_no', label: 'Batch', render: (b) => <span className="mono">{b.batch_no}</span> },
  {
    key: 'item',
    label: 'Item',
    render: (b) => (
      <span>
        <b>{b.item?.name}</b> {b.item?.pack_size ? <span className="muted">{b.item.pack_size}</span> : null}
      </span>
    ),
    csv: (b) => b.item?.name ?? '',
  },
  { key: 'expiry_date', label: 'Expiry', render: (b) => <ExpiryCell date={b.expiry_date} />, csv: (b) => b.expiry_date ?? '' },
  { key: 'mrp', label: 'MRP', type: 'money' },
  { key: 'purchase_rate', label: 'Purchase rate', type: 'money' },
  { key: 'effective_rate', label: 'Eff. rate', type: 'money', hidden: true },
  { key: 'sale_rate', label: 'Sale rate', type: 'money', render: (b) => formatMoney(b.sale_rate) },
  { key: 'gst_rate', label: 'GST%', type: 'number', hidden: true },
  {
    key: 'quantity',
    label: 'Qty',
    align: 'right',
    render: (b) => <b className={toNumber(b.quantity) <= 0 ? 'muted' : undefined}>{formatQty(b.quantity)}</b>,
    csv: (b) => toNumber(b.quantity),
  },
  { key: 'supplier', label: 'Supplier', render: (b) => b.supplier?.name ?? '', csv: (b) => b.supplier?.name ?? '' },
];

export default function BatchesScreen() {
  const [item, setItem] = useState<{ id: ComboId; label: string } | null>(null);
  const [includeEmpty, setIncludeEmpty] = useState(false);
  const extra = useMemo(() => ({ item_id: item?.id ?? null, include_empty: includeEmpty ? 1 : 0 }), [item, includeEmpty]);
  const paged = usePaged<Batch>('/inventory/batches', extra, { per_page: 50 });
  const { setPage } = paged;

  return (
    <div className="page stock-screen">
      <PageHeader title="Batches" sub="FEFO order (earliest expiry first)">
        <Combobox
          path="/items"
          placeholder="All items"
          value={item?.id ?? null}
          valueLabel={item?.label ?? null}
          allowClear
          aria-label="Item"
          onChange={(id, option) => {
            setItem(id === null ? null : { id, label: option?.label ?? String(id) });
            setPage(1);
          }}
        />
        <Checkbox
          label="Include empty batches"
          checked={includeEmpty}
          onChange={(on) => {
            setIncludeEmpty(on);
            setPage(1);
          }}
        />
      </PageHeader>
      <DataTable<Batch>
        {...pagedTableProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Batch no…' }}
        columns={COLUMNS}
        tableId="inventory-batches"
        exportName="batches"
        rowClassName={(b) => (toNumber(b.quantity) <= 0 ? 'row-muted' : stockExpiryRowClass(b.expiry_date))}
        emptyText="No batches."
      />
    </div>
  );
}
