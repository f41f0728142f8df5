// Stock of the active branch, one row per item, with the server's stock filters; a row
// opens its batches.
import { useEffect, useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import { useTab } from '../../core/workspace';
import { DataTable, PageHeader, ScheduleBadges, SubTabs, cls, formatMoney, formatQty, pagedTableProps, toNumber, type Column } from '../../kit';
import { ExpiryCell } from '../stock-shared/StockCells';
import { STOCK_FILTERS, stockFilterParam, stockTone, type StockFilter } from '../stock-shared/stock-rules';
import type { StockRow } from '../stock-shared/stock-records';
import { StockBatchesModal } from './StockBatchesModal';
import '../stock-shared/stock.css';

const COLUMNS: readonly Column<StockRow>[] = [
  {
    key: 'name',
    label: 'Item',
    sortable: true,
    render: (r) => (
      <span>
        <b>{r.name}</b> {r.pack_size ? <span className="muted">{r.pack_size}</span> : null}{' '}
        <ScheduleBadges schedule={r.schedule} />
      </span>
    ),
    csv: (r) => r.name,
  },
  { key: 'code', label: 'Code' },
  { key: 'manufacturer', label: 'Manufacturer', render: (r) => r.manufacturer?.name ?? '', csv: (r) => r.manufacturer?.name ?? '' },
  { key: 'rack', label: 'Rack' },
  {
    key: 'stock',
    label: 'Stock',
    align: 'right',
    render: (r) => {
      const tone = stockTone(r);
      return <b className={cls(tone === 'out' && 'stock-out', tone === 'low' && 'stock-low')}>{formatQty(r.stock)}</b>;
    },
    csv: (r) => toNumber(r.stock),
  },
  { key: 'min_stock', label: 'Min', type: 'qty' },
  { key: 'reorder_level', label: 'Reorder', type: 'qty' },
  {
    key: 'nearest_expiry',
    label: 'Nearest expiry',
    render: (r) => <ExpiryCell date={r.nearest_expiry} />,
    csv: (r) => r.nearest_expiry ?? '',
  },
  { key: 'mrp', label: 'MRP', type: 'money', hidden: true },
  { key: 'stock_value', label: 'Stock value', type: 'money', render: (r) => formatMoney(r.stock_value) },
];
const SHOWN_AT_START = COLUMNS.filter((c) => !c.hidden).length;

export default function StockScreen() {
  const tab = useTab();
  const [filter, setFilter] = useState<StockFilter>(() => stockFilterParam(tab.params.filter) ?? 'all');
  const extra = useMemo(() => ({ filter }), [filter]);
  const paged = usePaged<StockRow>('/inventory/stock', extra, { per_page: 50 });
  const { setPage } = paged;
  const [shown, setShown] = useState<StockRow | null>(null);

  // Opened again with a filter (the dashboard's tiles): that filter, from page 1.
  const wanted = stockFilterParam(tab.params.filter);
  const { nonce } = tab;
  useEffect(() => {
    if (!wanted) return;
    setFilter(wanted);
    setPage(1);
  }, [nonce, wanted, setPage]);

  const choose = (value: StockFilter) => {
    setFilter(value);
    setPage(1);
  };

  const rows = paged.rows;
  const qty = rows.reduce((sum, r) => sum + toNumber(r.stock), 0);
  const value = rows.reduce((sum, r) => sum + toNumber(r.stock_value), 0);
  const footer = rows.length ? (
    <tr>
      <td colSpan={SHOWN_AT_START}>
        <span className="stock-foot">
          <span className="muted">This page ({rows.length} items):</span>
          <span>
            Qty <b>{formatQty(qty)}</b>
          </span>
          <span>
            Stock value <b>{formatMoney(value)}</b>
          </span>
          <span className="muted small">Double-click / Enter a row to view batches</span>
        </span>
      </td>
    </tr>
  ) : null;

  const table = pagedTableProps(paged);
  return (
    <div className="page stock-screen">
      <PageHeader title="Stock" sub="Current branch · value at purchase cost">
        <SubTabs<StockFilter> value={filter} onChange={choose} items={STOCK_FILTERS} />
      </PageHeader>
      <DataTable<StockRow>
        {...table}
        search={{ value: paged.search, onChange: paged.setSearch, placeholder: 'Item / code / barcode / composition…' }}
        columns={COLUMNS}
        tableId="inventory-stock"
        exportName={`stock-${filter}`}
        rowClassName={(r) => (toNumber(r.stock) <= 0 ? 'row-muted' : undefined)}
        emptyText="No items match this filter."
        footer={footer}
        onRowOpen={setShown}
      />
      <StockBatchesModal item={shown} onClose={() => setShown(null)} />
    </div>
  );
}
