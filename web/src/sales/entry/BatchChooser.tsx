// The batch chooser: the batches of a picked medicine in the server's order (earliest expiry
// first); near or past expiry in red.
import { isNativeApp } from '../../core/bridge';
import type { ItemLookupHit, LookupBatch } from '../../core/records/items';
import { Modal, daysFromToday, formatMonth, formatNumber, formatQty } from '../../kit';
import { PickList, type PickListColumn } from './PickList';

export const NEAR_EXPIRY_DAYS = 90;

/** Expiry in red: less than 90 days away, or past. */
export function expiryIsNear(expiry: string | null | undefined): boolean {
  const days = daysFromToday(expiry ?? null);
  return days !== null && days < NEAR_EXPIRY_DAYS;
}

const COLUMNS: readonly PickListColumn<LookupBatch>[] = [
  { key: 'batch', label: 'Batch', render: (b) => b.batch_no },
  {
    key: 'expiry',
    label: 'Expiry',
    render: (b) => <span className={expiryIsNear(b.expiry_date) ? 'neg' : undefined}>{formatMonth(b.expiry_date ?? '')}</span>,
  },
  { key: 'qty', label: 'Qty', className: 'num', render: (b) => formatQty(b.quantity) },
  { key: 'mrp', label: 'MRP', className: 'num', render: (b) => formatNumber(b.mrp) },
  { key: 'rate', label: 'Rate', className: 'num', render: (b) => formatNumber(b.sale_rate) },
];

export interface BatchChooserProps {
  item: ItemLookupHit | null;
  onPick: (item: ItemLookupHit, batch: LookupBatch) => void;
  onClose: () => void;
}

export function BatchChooser({ item, onPick, onClose }: BatchChooserProps) {
  return (
    <Modal open={item !== null} onClose={onClose} title={item ? `Select batch - ${item.name}` : ''} initialFocus=".pick-list">
      {item ? (
        <>
          <PickList
            label="Batches"
            rows={item.batches ?? []}
            columns={COLUMNS}
            rowKey={(b) => b.id}
            onPick={(b) => onPick(item, b)}
          />
          {isNativeApp() ? null : (
            <p className="small muted se-hint">
              ↑/↓ to move · Enter to select · Esc to cancel. Earliest expiry first (FEFO).
            </p>
          )}
        </>
      ) : null}
    </Modal>
  );
}
