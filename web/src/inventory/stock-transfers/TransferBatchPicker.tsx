// The batch cell of an editor line: automatic choice at dispatch, or one of the item's
// batches in the sending branch, with what they hold.
import { useList } from '../../core/data';
import type { Id } from '../../core/records';
import { Spinner, cls, formatMonth, formatQty } from '../../kit';
import { availability, type EditorLine, type TransferMode } from './transfer-editor';
import type { StockBatch } from './transfer-records';

export interface TransferBatchPickerProps {
  mode: TransferMode;
  line: EditorLine;
  /** The sending branch; null while it is not chosen. */
  sendingBranch: Id | null;
  onChange: (batchId: Id | null) => void;
}

export function TransferBatchPicker({ mode, line, sendingBranch, onChange }: TransferBatchPickerProps) {
  const fromHit = mode === 'send' && line.batches ? line.batches : null;
  const query = useList<{ data?: { batches?: StockBatch[] } }>(
    fromHit || sendingBranch == null ? null : '/transfers/branch-stock',
    { branch_id: sendingBranch, item_id: line.item_id },
  );
  if (sendingBranch == null) return <span className="muted">Choose branch</span>;
  const batches = fromHit ?? query.data?.data?.batches ?? [];
  const { available, over } = availability(batches, line.quantity);
  return (
    <span className="transfer-batch">
      <select
        className="input input-sm"
        aria-label="Batch"
        value={line.batch_id == null ? '' : String(line.batch_id)}
        onChange={(e) => onChange(e.target.value === '' ? null : Number(e.target.value))}
      >
        <option value="">Auto (FEFO at dispatch)</option>
        {batches.map((b) => (
          <option key={b.id} value={String(b.id)}>
            {b.batch_no} · exp {b.expiry_date ? formatMonth(b.expiry_date) : '-'} · {formatQty(b.quantity)}
          </option>
        ))}
      </select>
      {query.isFetching && !fromHit ? <Spinner size={12} /> : null}
      <span className={cls('small', over ? 'neg' : 'muted')}>avail. {formatQty(available)}</span>
    </span>
  );
}
