// The cells every stock screen draws: the expiry month, a signed quantity, and the columns
// of a movement table.
import { Badge, cls, formatDateTime, formatNumber, formatQty, toNumber, type Column } from '../../kit';
import { expiryCellState, movementTone, movementTypeLabel } from './stock-rules';
import type { StockMovement } from './stock-records';
import './stock.css';

/** An expiry date as month/year: red once past, yellow within 90 days, with the days in the tooltip. */
export function ExpiryCell({ date }: { date?: string | null }) {
  const state = expiryCellState(date);
  if (state.tone === 'none') return <span className="muted">-</span>;
  return (
    <span className={cls('expiry-cell', `expiry-${state.tone}`)} title={state.title}>
      {state.text}
    </span>
  );
}

/** A quantity with its sign: "+" and green above 0, red below, plain at 0. */
export function SignedQty({ value }: { value: unknown }) {
  const n = toNumber(value);
  if (n > 0) return <span className="qty-plus">+{formatQty(n)}</span>;
  if (n < 0) return <span className="qty-minus">{formatQty(n)}</span>;
  return <span>{formatQty(n)}</span>;
}

/** The columns of every movement table, in order. */
export const movementCols: readonly Column<StockMovement>[] = [
  { key: 'created_at', label: 'Date / time', width: 150, render: (m) => formatDateTime(m.created_at), csv: (m) => m.created_at ?? '' },
  { key: 'item_name', label: 'Item', render: (m) => <b>{m.item_name}</b>, csv: (m) => m.item_name ?? '' },
  { key: 'batch_no', label: 'Batch', render: (m) => <span className="mono">{m.batch_no}</span> },
  {
    key: 'type',
    label: 'Type',
    render: (m) => <Badge tone={movementTone(m.type)}>{movementTypeLabel(m.type)}</Badge>,
    csv: (m) => m.type ?? '',
  },
  { key: 'quantity', label: 'Qty', align: 'right', render: (m) => <SignedQty value={m.quantity} />, csv: (m) => toNumber(m.quantity) },
  { key: 'before_qty', label: 'Before', align: 'right', render: (m) => formatQty(m.before_qty), csv: (m) => toNumber(m.before_qty) },
  { key: 'after_qty', label: 'After', align: 'right', render: (m) => formatQty(m.after_qty), csv: (m) => toNumber(m.after_qty) },
  {
    key: 'rate',
    label: 'Rate',
    align: 'right',
    render: (m) => (toNumber(m.rate) !== 0 ? formatNumber(m.rate) : ''),
    csv: (m) => toNumber(m.rate),
  },
  { key: 'reason', label: 'Reason / ref', render: (m) => <small>{m.reason}</small> },
  { key: 'user_name', label: 'User' },
];
