// The editing grid of the counter bill. Rate, Qty and Disc% are text cells that keep what is
// typed while they have the focus and update the line whenever the text is a number (or
// empty, which counts as 0); leaving a cell shows the line's value again. Narrow workspaces
// show the same lines as cards.
import { memo, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { X } from 'lucide-react';
import {
  Badge,
  NO_NEIGHBOURS,
  ScheduleBadges,
  cls,
  formatMonth,
  formatNumber,
  formatQty,
  gridMove,
  useNeighbours,
  type Neighbours,
} from '../../kit';
import { calcSaleLine } from '../../core/sales/totals';
import { cellNumber, type BillDraftLine, type LineIssues } from './bill';
import { expiryIsNear } from './BatchChooser';

export type CellColumn = 'rate' | 'qty' | 'disc';
export const CELL_ORDER: readonly CellColumn[] = ['rate', 'qty', 'disc'];
const CELL_LABEL: Record<CellColumn, string> = { rate: 'Rate', qty: 'Qty', disc: 'Disc%' };
const CELL_FIELD = { rate: 'rate', qty: 'quantity', disc: 'discount_percent' } as const;

export const EMPTY_GRID_TEXT = 'No items yet - search an item or scan a barcode above.';
export const REMOVE_TITLE = 'Remove this medicine (Delete / Ctrl+Y)';

export interface GridActions {
  /** A cell's text stands for this number: write it into the line. */
  setValue: (key: string, col: CellColumn, value: number) => void;
  /** The line became current (a cell got the focus, a step button was pressed). */
  touch: (key: string) => void;
  step: (key: string, delta: 1 | -1) => void;
  remove: (key: string, col: CellColumn) => void;
  /** Focus the cell in that column of another line, or the item search. */
  focusCell: (key: string, col: CellColumn) => void;
  focusSearch: () => void;
}

interface CellProps {
  line: BillDraftLine;
  index: number;
  col: CellColumn;
  problem?: string;
  /** Keys to the neighbouring lines for ↑/↓. */
  neighbours: Neighbours;
  actions: GridActions;
}

function GridCell({ line, index, col, problem, neighbours, actions }: CellProps) {
  const value = line[CELL_FIELD[col]];
  const [text, setText] = useState<string | null>(null);

  function onKeyDown(event: ReactKeyboardEvent<HTMLInputElement>) {
    const move = gridMove(event, event.currentTarget);
    if (!move) return;
    const at = CELL_ORDER.indexOf(col);
    let target: (() => void) | null = null;
    if (move === 'enter') target = actions.focusSearch;
    else if (move === 'down') target = neighbours.next ? () => actions.focusCell(neighbours.next as string, col) : () => {};
    else if (move === 'up') target = neighbours.prev ? () => actions.focusCell(neighbours.prev as string, col) : () => {};
    else if (move === 'right' && at < CELL_ORDER.length - 1) target = () => actions.focusCell(line.key, CELL_ORDER[at + 1]);
    else if (move === 'left' && at > 0) target = () => actions.focusCell(line.key, CELL_ORDER[at - 1]);
    if (!target) return;
    event.preventDefault();
    target();
  }

  return (
    <input
      className={cls('cell', `se-cell-${col}`, problem && 'invalid')}
      type="text"
      inputMode="decimal"
      autoComplete="off"
      aria-label={`${CELL_LABEL[col]}, line ${index + 1}`}
      aria-invalid={problem ? true : undefined}
      title={problem}
      data-line={line.key}
      data-col={col}
      value={text ?? String(value ?? '')}
      onFocus={(event) => {
        setText(String(value ?? ''));
        event.currentTarget.select();
        actions.touch(line.key);
      }}
      onChange={(event) => {
        const typed = event.target.value;
        setText(typed);
        const n = cellNumber(typed);
        if (n !== null) actions.setValue(line.key, col, n);
      }}
      onBlur={() => setText(null)}
      onKeyDown={onKeyDown}
    />
  );
}

function rowClass(found: LineIssues | undefined, serverError: string | undefined): string | undefined {
  if (serverError || found?.quantity || found?.rate || found?.discount) return 'row-error';
  if (found?.rateWarning) return 'row-warning';
  return undefined;
}

/**
 * A row's props: its own line and what only that line's neighbours change. Nothing derived
 * from the whole bill comes in, so a row renders again only when its line, checks, place or
 * focus changed; its amount is worked out from its line.
 */
interface LineProps {
  line: BillDraftLine;
  index: number;
  found: LineIssues | undefined;
  current: boolean;
  neighbours: Neighbours;
  actions: GridActions;
}

function NameBlock({ line }: { line: BillDraftLine }) {
  const free = Number(line.free_qty ?? 0);
  return (
    <>
      <b>{line.name}</b> <ScheduleBadges schedule={line.schedule} rx={line.prescription_required} />
      {free > 0 ? (
        <>
          {' '}
          <Badge tone="green" title="Free quantity from a scheme">{`+${formatQty(free)} free`}</Badge>
        </>
      ) : null}
      {line.server_error ? <div className="small neg">{line.server_error}</div> : null}
    </>
  );
}

function QtyStepper({ line, index, found, neighbours, actions }: Omit<LineProps, 'current'>) {
  return (
    <span className="se-qty">
      <button
        type="button"
        className="btn btn-sm se-step"
        tabIndex={-1}
        aria-label={`Less, line ${index + 1}`}
        onClick={() => actions.step(line.key, -1)}
      >
        −
      </button>
      <GridCell line={line} index={index} col="qty" problem={found?.quantity} neighbours={neighbours} actions={actions} />
      <button
        type="button"
        className="btn btn-sm se-step"
        tabIndex={-1}
        aria-label={`More, line ${index + 1}`}
        onClick={() => actions.step(line.key, 1)}
      >
        +
      </button>
    </span>
  );
}

function RemoveButton({ line, index, actions }: { line: BillDraftLine; index: number; actions: GridActions }) {
  return (
    <button
      type="button"
      className="icon-btn se-remove"
      tabIndex={-1}
      title={REMOVE_TITLE}
      aria-label={`Remove line ${index + 1}`}
      onClick={() => actions.remove(line.key, 'qty')}
    >
      <X size={14} />
    </button>
  );
}

const TableLine = memo(function TableLine({ line, index, found, current, neighbours, actions }: LineProps) {
  const amount = calcSaleLine(line).amount;
  const rateProblem = found?.rate ?? found?.rateWarning;
  return (
    <tr
      role="row"
      className={cls(rowClass(found, line.server_error), current && 'cur')}
      data-row-key={line.key}
      onMouseDown={() => actions.touch(line.key)}
    >
      <td role="cell" className="num muted">{index + 1}</td>
      <td role="cell" className="se-name">
        <NameBlock line={line} />
      </td>
      <td role="cell" className="se-comp" title={line.composition}>
        {line.composition}
      </td>
      <td role="cell">{line.batch_no}</td>
      <td role="cell" className={expiryIsNear(line.expiry) ? 'neg' : undefined}>{formatMonth(line.expiry ?? '')}</td>
      <td role="cell" className={cls('num', found?.quantity && 'neg')}>{formatQty(line.stock)}</td>
      <td role="cell" className="num">{formatNumber(line.mrp)}</td>
      <td role="cell" className={cls('se-w-rate', rateProblem && 'invalid')}>
        <GridCell line={line} index={index} col="rate" problem={rateProblem} neighbours={neighbours} actions={actions} />
      </td>
      <td role="cell" className={cls('se-w-qty', found?.quantity && 'invalid')}>
        <QtyStepper line={line} index={index} found={found} neighbours={neighbours} actions={actions} />
      </td>
      <td role="cell" className={cls('se-w-disc', found?.discount && 'invalid')}>
        <GridCell line={line} index={index} col="disc" problem={found?.discount} neighbours={neighbours} actions={actions} />
      </td>
      <td role="cell" className="num">{formatQty(line.gst_rate)}</td>
      <td role="cell" className="num">
        <b>{formatNumber(amount)}</b>
      </td>
      <td role="cell">
        <RemoveButton line={line} index={index} actions={actions} />
      </td>
    </tr>
  );
});

function Caption({ label, children, className }: { label: string; children?: ReactNode; className?: string }) {
  return (
    <span className={cls('se-card-field', className)}>
      <span className="se-card-caption">{label}</span>
      {children}
    </span>
  );
}

const CardLine = memo(function CardLine({ line, index, found, current, neighbours, actions }: LineProps) {
  const amount = calcSaleLine(line).amount;
  const rateProblem = found?.rate ?? found?.rateWarning;
  return (
    <div
      className={cls('se-card', rowClass(found, line.server_error), current && 'cur')}
      data-row-key={line.key}
      onMouseDown={() => actions.touch(line.key)}
    >
      <div className="se-card-row se-card-title">
        <span className="se-name">
          <NameBlock line={line} />
        </span>
        <RemoveButton line={line} index={index} actions={actions} />
      </div>
      <div className="se-card-row se-comp muted" title={line.composition}>
        {line.composition}
      </div>
      <div className="se-card-row">
        <Caption label="Batch">{line.batch_no}</Caption>
        <Caption label="Expiry" className={expiryIsNear(line.expiry) ? 'neg' : undefined}>
          {formatMonth(line.expiry ?? '')}
        </Caption>
        <Caption label="Stock" className={found?.quantity ? 'neg' : undefined}>
          {formatQty(line.stock)}
        </Caption>
      </div>
      <div className="se-card-row">
        <Caption label="MRP">{formatNumber(line.mrp)}</Caption>
        <Caption label="Rate" className={rateProblem ? 'invalid' : undefined}>
          <GridCell line={line} index={index} col="rate" problem={rateProblem} neighbours={neighbours} actions={actions} />
        </Caption>
        <Caption label="Disc%" className={found?.discount ? 'invalid' : undefined}>
          <GridCell line={line} index={index} col="disc" problem={found?.discount} neighbours={neighbours} actions={actions} />
        </Caption>
      </div>
      <div className="se-card-row">
        <Caption label="Qty" className={found?.quantity ? 'invalid' : undefined}>
          <QtyStepper line={line} index={index} found={found} neighbours={neighbours} actions={actions} />
        </Caption>
        <Caption label="Amount" className="se-card-amount">
          <b>{formatNumber(amount)}</b>
        </Caption>
      </div>
    </div>
  );
});

/**
 * The table's lines go in bodies of this many rows. A body off screen is skipped as a whole
 * (content-visibility): the browser checks and lays out a few bodies on a keystroke, not
 * every row. A body never drawn keeps the room of its rows at this height each.
 */
const ROWS_PER_BODY = 10;
const ROW_HEIGHT_PX = 29;

function lineBodies(lines: readonly BillDraftLine[]): { start: number; part: readonly BillDraftLine[] }[] {
  const out: { start: number; part: readonly BillDraftLine[] }[] = [];
  for (let start = 0; start < lines.length; start += ROWS_PER_BODY) out.push({ start, part: lines.slice(start, start + ROWS_PER_BODY) });
  return out;
}

export interface BillGridProps {
  lines: readonly BillDraftLine[];
  issues: Map<string, LineIssues>;
  currentKey: string | null;
  cards: boolean;
  actions: GridActions;
}

/** Renders again only when the lines, their checks, the current line or the layout change. */
export const BillGrid = memo(function BillGrid({ lines, issues, currentKey, cards, actions }: BillGridProps) {
  // Neighbour pairs are kept per key while they stay the same, so unchanged lines skip rendering.
  const neighbours = useNeighbours(lines);

  if (cards) {
    return (
      <div className="se-grid se-cards" data-kbd="grid" role="list" aria-label="Bill lines">
        {lines.length === 0 ? <div className="state muted">{EMPTY_GRID_TEXT}</div> : null}
        {lines.map((line, index) => (
          <CardLine
            key={line.key}
            line={line}
            index={index}
            found={issues.get(line.key)}
            current={line.key === currentKey}
            neighbours={neighbours.get(line.key) ?? NO_NEIGHBOURS}
            actions={actions}
          />
        ))}
      </div>
    );
  }
  return (
    <div className="se-grid grid-wrap" data-kbd="grid">
      <table className="grid" role="table" aria-label="Bill lines">
        <thead role="rowgroup">
          <tr role="row">
            <th role="columnheader" className="num se-c-no">#</th>
            <th role="columnheader" className="se-c-name">Item Name</th>
            <th role="columnheader" className="se-c-comp">Composition</th>
            <th role="columnheader" className="se-c-batch">Batch</th>
            <th role="columnheader" className="se-c-expiry">Expiry</th>
            <th role="columnheader" className="num se-c-stock">Stock</th>
            <th role="columnheader" className="num se-c-mrp">MRP</th>
            <th role="columnheader" className="se-c-rate">Rate</th>
            <th role="columnheader" className="se-c-qty">Qty</th>
            <th role="columnheader" className="se-c-disc">Disc%</th>
            <th role="columnheader" className="num se-c-gst">GST%</th>
            <th role="columnheader" className="num se-c-amount">Amount</th>
            <th role="columnheader" className="se-c-remove" aria-label="Remove" />
          </tr>
        </thead>
        {lines.length === 0 ? (
          <tbody role="rowgroup">
            <tr role="row">
              <td role="cell" colSpan={13} className="muted se-empty">
                {EMPTY_GRID_TEXT}
              </td>
            </tr>
          </tbody>
        ) : null}
        {lineBodies(lines).map(({ start, part }) => (
          <tbody
            key={start}
            role="rowgroup"
            className="se-rows"
            style={{ containIntrinsicSize: `auto ${part.length * ROW_HEIGHT_PX}px` }}
          >
            {part.map((line, i) => (
              <TableLine
                key={line.key}
                line={line}
                index={start + i}
                found={issues.get(line.key)}
                current={line.key === currentKey}
                neighbours={neighbours.get(line.key) ?? NO_NEIGHBOURS}
                actions={actions}
              />
            ))}
          </tbody>
        ))}
      </table>
    </div>
  );
});
