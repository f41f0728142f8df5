// A table whose columns come from the rows themselves: reports and ad-hoc lists.
import { useMemo, type ReactNode } from 'react';
import { humanize } from '../format/format';
import { DataTable } from './DataTable';
import type { Column, ColumnType } from './types';

type Row = Record<string, unknown>;

const MONEY_ENDINGS = [
  'amount', 'rate', 'mrp', 'value', 'balance', 'adjusted', 'paid', 'total', 'cost', 'price', 'net', 'tax',
  'outstanding', 'bill_amount', 'unadjusted',
];
const QTY_ENDINGS = ['qty', 'quantity', 'stock', 'loose', 'bills', 'count', 'lines', 'free', 'days', 'items'];

function looksLikeDate(key: string): boolean {
  return key === 'date' || key === 'at' || key.endsWith('_date') || key.endsWith('_at') || key.includes('expiry');
}

/**
 * The type of an automatic column from its key, in order money, date, quantity. A date name
 * only makes a date column when the first row holds text (or nothing) there: a count such as
 * `days_to_expiry` or `expiry_alert_days` stays a number instead of an empty date cell.
 */
export function autoColumnType(key: string, sample: unknown): ColumnType | undefined {
  if (MONEY_ENDINGS.some((end) => key.endsWith(end))) return 'money';
  if (looksLikeDate(key) && (typeof sample === 'string' || sample === null || sample === undefined)) return 'date';
  if (QTY_ENDINGS.some((end) => key.endsWith(end))) return 'qty';
  return undefined;
}

export type AutoRenderers = Record<string, (row: Row, index: number) => ReactNode>;

/** The columns of an `AutoTable` from its first row. */
export function autoColumns(first: Row | undefined, hide: readonly string[] = [], render: AutoRenderers = {}): Column<Row>[] {
  if (!first) return [];
  const columns: Column<Row>[] = [];
  for (const [key, value] of Object.entries(first)) {
    if (hide.includes(key)) continue;
    const renderer = render[key];
    if (value !== null && typeof value === 'object' && !renderer) continue;
    columns.push({
      key,
      label: humanize(key),
      sortable: true,
      ...(renderer ? { render: renderer } : { type: autoColumnType(key, value) }),
    });
  }
  return columns;
}

export interface AutoTableProps {
  rows: readonly Row[];
  /** Table id and CSV file name. */
  id: string;
  /** Keys to leave out. */
  hide?: readonly string[];
  /** Renderers by key; also brings in object-valued members. */
  render?: AutoRenderers;
  onRowOpen?: (row: Row) => void;
  toolbar?: ReactNode;
  maxHeight?: number | string;
}

const NO_KEYS: readonly string[] = [];
const NO_RENDER: AutoRenderers = {};

export function AutoTable({ rows, id, hide = NO_KEYS, render = NO_RENDER, onRowOpen, toolbar, maxHeight }: AutoTableProps) {
  const first = rows[0];
  // Columns follow the first row's shape, not its identity.
  const shape = first ? Object.keys(first).join('\u0000') : '';
  const columns = useMemo(
    () => autoColumns(first, hide, render),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [shape, hide, render],
  );
  return (
    <DataTable<Row>
      columns={columns}
      rows={rows}
      localSearch
      tableId={id}
      exportName={id}
      onRowOpen={onRowOpen}
      toolbar={toolbar}
      maxHeight={maxHeight}
    />
  );
}
