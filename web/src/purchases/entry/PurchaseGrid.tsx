// The line grid of a supplier's bill: nine text cells a line, typed by keyboard. Enter walks
// the cells of the line and then goes back to the item search, ↑/↓ keep the column. Each line
// renders again only when its row, its check or its marks change.
import { memo, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { AlertTriangle, X } from 'lucide-react';
import type { PurchaseTotals } from '../../core/sales/totals';
import { NO_NEIGHBOURS, cls, formatNumber, formatQty, gridMove, useNeighbours, type Neighbours } from '../../kit';
import {
  PURCHASE_GRID_COLUMNS,
  cellInvalid,
  expiryWritten,
  understoodMonth,
  type CellTexts,
  type PurchaseColumn,
  type PurchaseEntryRow,
  type PurchaseLineCheck,
} from './purchase';

export const EMPTY_GRID_TEXT =
  'Search an item above and press Enter to add a line. Enter moves to the next cell; Enter on the last cell returns to item search.';
export const REMOVE_TITLE = 'Remove line (Ctrl+Y)';

export const COLUMN_LABEL: Record<PurchaseColumn, string> = {
  batch_no: 'Batch',
  expiry: 'Expiry',
  quantity: 'Qty',
  free_qty: 'Free',
  purchase_rate: 'Rate',
  discount_percent: 'Disc%',
  gst_rate: 'GST%',
  mrp: 'MRP',
  sale_rate: 'Sale rate',
};

const TEXT_COLUMNS: ReadonlySet<PurchaseColumn> = new Set(['batch_no', 'expiry']);

export interface PurchaseGridActions {
  change: (key: string, col: PurchaseColumn, value: string) => void;
  /** A cell of the line got the focus, or the line was clicked. */
  touch: (key: string) => void;
  remove: (key: string) => void;
  focusCell: (key: string, col: PurchaseColumn) => void;
  focusSearch: () => void;
}

interface LineProps {
  row: PurchaseEntryRow;
  index: number;
  check: PurchaseLineCheck;
  serverErrors: CellTexts | undefined;
  saveAttempted: boolean;
  current: boolean;
  neighbours: Neighbours;
  actions: PurchaseGridActions;
}

function WarningLine({ check }: { check: PurchaseLineCheck }) {
  const { warnings } = check;
  if (warnings.length === 0) return null;
  return (
    <div className={cls('small pe-warning', check.expired ? 'neg' : 'pe-warn')} title={warnings.join('\n')}>
      <AlertTriangle size={12} aria-hidden /> {warnings[0]}
      {warnings.length > 1 ? ` (+${warnings.length - 1})` : ''}
    </div>
  );
}

const GridLine = memo(function GridLine({ row, index, check, serverErrors, saveAttempted, current, neighbours, actions }: LineProps) {
  function onKeyDown(event: ReactKeyboardEvent<HTMLInputElement>, col: PurchaseColumn) {
    const move = gridMove(event, event.currentTarget);
    if (!move) return;
    const at = PURCHASE_GRID_COLUMNS.indexOf(col);
    if (move === 'left' || move === 'right') {
      const to = PURCHASE_GRID_COLUMNS[at + (move === 'left' ? -1 : 1)];
      if (!to) return;
      event.preventDefault();
      actions.focusCell(row.key, to);
      return;
    }
    event.preventDefault();
    if (move === 'enter') {
      const to = PURCHASE_GRID_COLUMNS[at + 1];
      if (to) actions.focusCell(row.key, to);
      else actions.focusSearch();
    } else {
      const other = move === 'down' ? neighbours.next : neighbours.prev;
      if (other) actions.focusCell(other, col);
    }
  }

  const rowClass = check.expired ? 'row-error' : check.warnings.length > 0 ? 'row-warning' : undefined;
  return (
    <tr role="row" className={cls(rowClass, current && 'cur')} data-row-key={row.key} onMouseDown={() => actions.touch(row.key)}>
      <td role="cell" className="num muted">
        {index + 1}
      </td>
      <td role="cell" className="pe-item">
        <b>{row.item_name}</b>
        {row.pack_size ? <span className="muted">{` · ${row.pack_size}`}</span> : null}
        <WarningLine check={check} />
      </td>
      {PURCHASE_GRID_COLUMNS.map((col) => {
        const error = serverErrors?.[col] ?? check.errors[col];
        const invalid = cellInvalid(row, col, check, serverErrors?.[col], saveAttempted);
        const isExpiry = col === 'expiry';
        const month = isExpiry ? understoodMonth(row.expiry) : null;
        const title = error ?? (month ? `Expiry ${month}` : undefined);
        return (
          <td role="cell" key={col} className={cls(`pe-c-${col}`, isExpiry && check.nearExpiry && !invalid && 'pe-near')}>
            <input
              className={cls('cell', TEXT_COLUMNS.has(col) ? 'pe-text' : 'num', invalid && 'invalid')}
              type="text"
              inputMode={TEXT_COLUMNS.has(col) ? 'text' : 'decimal'}
              autoComplete="off"
              spellCheck={false}
              placeholder={col === 'batch_no' ? 'required' : isExpiry ? 'MM/YY' : undefined}
              aria-label={`${COLUMN_LABEL[col]}, line ${index + 1}`}
              aria-invalid={invalid || undefined}
              title={title}
              data-line={row.key}
              data-col={col}
              value={row[col]}
              onFocus={(event) => {
                event.currentTarget.select();
                actions.touch(row.key);
              }}
              onChange={(event) => actions.change(row.key, col, col === 'batch_no' ? event.target.value.toUpperCase() : event.target.value)}
              onKeyDown={(event) => onKeyDown(event, col)}
            />
            {isExpiry && month && !expiryWritten(row.expiry) ? (
              <span className="pe-month muted" aria-hidden>
                {month}
              </span>
            ) : null}
          </td>
        );
      })}
      <td role="cell" className="num">
        {formatNumber(check.totals.taxable)}
      </td>
      <td role="cell" className="num">
        {formatNumber(check.totals.tax)}
      </td>
      <td role="cell" className="num">
        <b>{formatNumber(check.totals.amount)}</b>
      </td>
      <td role="cell" className="num">
        {formatNumber(check.totals.effectiveRate)}
      </td>
      <td role="cell">
        <button
          type="button"
          className="icon-btn"
          tabIndex={-1}
          title={REMOVE_TITLE}
          aria-label={`Remove line ${index + 1}`}
          onClick={() => actions.remove(row.key)}
        >
          <X size={14} />
        </button>
      </td>
    </tr>
  );
});

export interface PurchaseGridProps {
  rows: readonly PurchaseEntryRow[];
  checks: ReadonlyMap<string, PurchaseLineCheck>;
  serverErrors: ReadonlyMap<string, CellTexts>;
  saveAttempted: boolean;
  currentIndex: number;
  totals: PurchaseTotals;
  actions: PurchaseGridActions;
}

export function PurchaseGrid({ rows, checks, serverErrors, saveAttempted, currentIndex, totals, actions }: PurchaseGridProps) {
  const neighbours = useNeighbours(rows);
  return (
    <div className="pe-grid grid-wrap" data-kbd="grid">
      <table className="grid" role="table" aria-label="Purchase lines">
        <thead role="rowgroup">
          <tr role="row">
            <th role="columnheader" className="num pe-h-no">
              #
            </th>
            <th role="columnheader" className="pe-h-item">
              Item
            </th>
            {PURCHASE_GRID_COLUMNS.map((col) => (
              <th role="columnheader" key={col} className={cls(`pe-h-${col}`, !TEXT_COLUMNS.has(col) && 'num')}>
                {COLUMN_LABEL[col]}
                {col === 'purchase_rate' ? <span className="muted"> excl</span> : null}
              </th>
            ))}
            <th role="columnheader" className="num">
              Taxable
            </th>
            <th role="columnheader" className="num">
              GST
            </th>
            <th role="columnheader" className="num">
              Amount
            </th>
            <th role="columnheader" className="num" title="Effective rate = taxable / (qty + free)">
              Eff. rate
            </th>
            <th role="columnheader" className="pe-h-remove" aria-label="Remove" />
          </tr>
        </thead>
        <tbody role="rowgroup">
          {rows.length === 0 ? (
            <tr role="row">
              <td role="cell" colSpan={16} className="muted pe-empty">
                {EMPTY_GRID_TEXT}
              </td>
            </tr>
          ) : null}
          {rows.map((row, index) => {
            const check = checks.get(row.key);
            if (!check) return null;
            return (
              <GridLine
                key={row.key}
                row={row}
                index={index}
                check={check}
                serverErrors={serverErrors.get(row.key)}
                // Only lines with errors look different after a save attempt: the others keep their props.
                saveAttempted={saveAttempted && Object.keys(check.errors).length > 0}
                current={index === currentIndex}
                neighbours={neighbours.get(row.key) ?? NO_NEIGHBOURS}
                actions={actions}
              />
            );
          })}
        </tbody>
        {rows.length > 0 ? (
          <tfoot role="rowgroup">
            <tr role="row" className="pe-foot">
              <td role="cell" colSpan={4}>{`${rows.length} line(s)`}</td>
              <td role="cell" className="num">
                {formatQty(totals.qty)}
              </td>
              <td role="cell" className="num">
                {formatQty(totals.free)}
              </td>
              <td role="cell" colSpan={5} />
              <td role="cell" className="num">
                {formatNumber(totals.taxable)}
              </td>
              <td role="cell" className="num">
                {formatNumber(totals.tax)}
              </td>
              <td role="cell" className="num">
                <b>{formatNumber(totals.taxable + totals.tax)}</b>
              </td>
              <td role="cell" colSpan={2} />
            </tr>
          </tfoot>
        ) : null}
      </table>
    </div>
  );
}
