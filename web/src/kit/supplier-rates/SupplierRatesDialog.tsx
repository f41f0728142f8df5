// What each supplier charged for an item at its last purchase, cheapest after discounts and
// free goods marked "best". Opened from billing and purchase entry for the current line.
import { useList } from '../../core/data';
import { formatNumber, toNumber } from '../../core/money';
import type { Decimal, Id, IsoDate } from '../../core/records/common';
import { Badge } from '../badges/Badge';
import { Modal } from '../dialogs/Modal';
import { formatDate } from '../format/format';
import { Empty, ErrorState, Loading } from '../states/States';

/** One row of GET /items/{id}/supplier-rates: a supplier's last purchase of the item. */
export interface SupplierRate {
  supplier_id: Id;
  supplier_name: string;
  last_date: IsoDate | null;
  purchase_rate: Decimal;
  discount_percent: Decimal;
  free_scheme?: string | null;
  effective_rate: Decimal;
  mrp: Decimal;
  gst_rate: Decimal;
  credit_days?: number | null;
  purchases: number;
}

export interface SupplierRatesDialogProps {
  itemId: Id | null | undefined;
  itemName?: string | null;
  open: boolean;
  onClose: () => void;
}

const COLUMNS = [
  'Supplier',
  'Last purchase',
  'Purchase rate',
  'Disc %',
  'Scheme',
  'Effective rate',
  'MRP',
  'GST %',
  'Credit days',
  'Purchases',
];

/** The lowest effective rate of the rows; every row at it is a best row. */
export function bestEffectiveRate(rows: readonly SupplierRate[]): number | null {
  let best: number | null = null;
  for (const row of rows) {
    const rate = toNumber(row.effective_rate);
    if (best === null || rate < best) best = rate;
  }
  return best;
}

function RatesTable({ rows }: { rows: readonly SupplierRate[] }) {
  const best = bestEffectiveRate(rows);
  return (
    <table className="table">
      <thead>
        <tr>
          {COLUMNS.map((title) => (
            <th key={title}>{title}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => {
          const isBest = toNumber(row.effective_rate) === best;
          return (
            <tr key={row.supplier_id} className={isBest ? 'row-valid' : undefined}>
              <td>
                <strong>{row.supplier_name}</strong>
                {isBest ? (
                  <>
                    {' '}
                    <Badge tone="green">best</Badge>
                  </>
                ) : null}
              </td>
              <td>{formatDate(row.last_date)}</td>
              <td className="num">{formatNumber(row.purchase_rate)}</td>
              <td className="num">{toNumber(row.discount_percent)}</td>
              <td>{row.free_scheme ?? ''}</td>
              <td className="num">
                <strong>{formatNumber(row.effective_rate)}</strong>
              </td>
              <td className="num">{formatNumber(row.mrp)}</td>
              <td className="num">{toNumber(row.gst_rate)}</td>
              <td className="num">{row.credit_days ?? ''}</td>
              <td className="num">{row.purchases}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

function DialogBody({ itemId, open }: { itemId: Id | null | undefined; open: boolean }) {
  const hasItem = itemId !== null && itemId !== undefined;
  const query = useList<{ data: SupplierRate[] }>(hasItem ? `/items/${itemId}/supplier-rates` : null, null, {
    enabled: open && hasItem,
  });
  if (!hasItem) return <Empty>Select an item line first.</Empty>;
  if (query.isError) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (query.isLoading || !query.data) return <Loading />;
  const rows = query.data.data ?? [];
  if (rows.length === 0) return <Empty>No purchase history for this item yet.</Empty>;
  return <RatesTable rows={rows} />;
}

export function SupplierRatesDialog({ itemId, itemName, open, onClose }: SupplierRatesDialogProps) {
  const title = itemName ? `Supplier rate comparison - ${itemName}` : 'Supplier rate comparison';
  return (
    <Modal open={open} onClose={onClose} title={title} size="lg" closeOnBackdrop>
      <DialogBody itemId={itemId} open={open} />
    </Modal>
  );
}
