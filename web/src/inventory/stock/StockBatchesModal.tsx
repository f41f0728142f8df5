// The batches of one item with stock, from the stock screen; Adjust opens the adjustment
// screen on a batch.
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import type { Batch } from '../../core/records';
import { DataTable, Modal, formatMoney, formatQty, toNumber, type Column } from '../../kit';
import { ExpiryCell } from '../stock-shared/StockCells';
import { useBatches } from '../stock-shared/stock-hooks';
import { stockExpiryRowClass } from '../stock-shared/stock-rules';
import type { StockRow } from '../stock-shared/stock-records';

export function StockBatchesModal({ item, onClose }: { item: StockRow | null; onClose: () => void }) {
  const { can } = useAuth();
  const { open } = useTab();
  const batches = useBatches({ itemId: item?.id ?? null });
  const mayAdjust = can('inventory.adjust');

  const columns: Column<Batch>[] = [
    { key: 'batch_no', label: 'Batch', render: (b) => <span className="mono">{b.batch_no}</span> },
    { key: 'expiry_date', label: 'Expiry', render: (b) => <ExpiryCell date={b.expiry_date} />, csv: (b) => b.expiry_date ?? '' },
    { key: 'mrp', label: 'MRP', type: 'money' },
    { key: 'purchase_rate', label: 'Purchase rate', type: 'money' },
    { key: 'sale_rate', label: 'Sale rate', type: 'money', render: (b) => formatMoney(b.sale_rate) },
    { key: 'quantity', label: 'Qty', align: 'right', render: (b) => formatQty(b.quantity), csv: (b) => toNumber(b.quantity) },
    { key: 'supplier', label: 'Supplier', render: (b) => b.supplier?.name ?? '', csv: (b) => b.supplier?.name ?? '' },
  ];
  if (mayAdjust)
    columns.push({
      key: 'adjust',
      label: '',
      csv: () => '',
      render: (b) => (
        <button
          type="button"
          className="btn btn-sm"
          title="Adjust this batch"
          onClick={() => {
            open('adjustment', { itemId: b.item_id, batchId: b.id, itemName: item?.name ?? '' });
            onClose();
          }}
        >
          Adjust
        </button>
      ),
    });

  return (
    <Modal open={!!item} onClose={onClose} title={`Batches - ${item?.name ?? ''}`} size="xl" closeOnBackdrop>
      <div className="stock-screen">
        <DataTable<Batch>
          columns={columns}
          rows={batches.rows}
          loading={batches.isLoading}
          error={batches.error ?? undefined}
          onRetry={() => void batches.refetch()}
          exportName={`batches-${item?.code || item?.id || ''}`}
          rowClassName={(b) => stockExpiryRowClass(b.expiry_date)}
          emptyText="No batches with stock."
          maxHeight="55vh"
        />
      </div>
    </Modal>
  );
}
