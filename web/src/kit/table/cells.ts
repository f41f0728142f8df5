// Pure helpers of the table: default cell text, CSV values, local sorting and searching.
// Number formatters are built once here, never per cell.
import { formatNumber } from '../../core/money';
import type { CsvCell } from '../files/csv';
import { formatDate, formatQty } from '../format/format';
import type { Column, ColumnType, SortDirection } from './types';

const NUMBER_3 = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 3 });
const COUNT = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 0 });
const COLLATOR = new Intl.Collator(undefined, { sensitivity: 'base' });
const NUMERIC_TEXT = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$/;

export function isNumericType(type: ColumnType | undefined): boolean {
  return type === 'money' || type === 'number' || type === 'qty';
}

/** A member of a row by key; rows of any shape. */
export function memberOf(row: unknown, key: string): unknown {
  return row !== null && typeof row === 'object' ? (row as Record<string, unknown>)[key] : undefined;
}

/** An object's `name`, else its JSON text. */
export function objectText(value: object): string {
  const name = (value as { name?: unknown }).name;
  if (name !== undefined && name !== null && typeof name !== 'object') return String(name);
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    return '';
  }
}

/** Plain text of an untyped value: null as "", booleans as Yes/No, objects by name or JSON. */
export function plainText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (value === true) return 'Yes';
  if (value === false) return 'No';
  if (typeof value === 'object') return objectText(value);
  return String(value);
}

/** "1,23,456.789": `toNumber` of the value in Indian grouping, up to three decimals. */
export function formatPlainNumber(value: unknown): string {
  if (typeof value === 'number') return Number.isFinite(value) ? NUMBER_3.format(value) : '0';
  if (typeof value === 'string' && NUMERIC_TEXT.test(value)) {
    const n = Number(value);
    return Number.isFinite(n) ? NUMBER_3.format(n) : '0';
  }
  return '0';
}

/** The default text of a typed cell that is not money (money is drawn by `Money`). */
export function typedText(type: ColumnType | undefined, value: unknown): string {
  switch (type) {
    case 'money':
      return formatNumber(value);
    case 'number':
      return formatPlainNumber(value);
    case 'qty':
      return formatQty(value);
    case 'date':
      return formatDate(value);
    default:
      return plainText(value);
  }
}

/** Record count in Indian grouping. */
export function formatCount(n: number): string {
  return COUNT.format(n);
}

/** The CSV value of a cell: `csv` wins; money plain with two decimals; objects by name or JSON. */
export function csvValue<T>(column: Column<T>, row: T): CsvCell {
  if (column.csv) return column.csv(row);
  const value = memberOf(row, column.key);
  if (column.type === 'money') return formatNumber(value).replace(/,/g, '');
  if (value !== null && typeof value === 'object') return objectText(value);
  return value as CsvCell;
}

/** A column's text label: its label when text, else its key. */
export function columnTitle<T>(column: Column<T>): string {
  return typeof column.label === 'string' || typeof column.label === 'number' ? String(column.label) : column.key;
}

function numericOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '' && NUMERIC_TEXT.test(value)) return Number(value);
  return null;
}

function sortText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'object') return objectText(value);
  return String(value);
}

/**
 * Compares two cell values for a local sort: as numbers when both are present and numeric
 * (numbers or numeric text), else as texts in locale order with an absent value as "".
 */
export function compareValues(a: unknown, b: unknown): number {
  const x = numericOf(a);
  const y = numericOf(b);
  if (x !== null && y !== null) return x - y;
  return COLLATOR.compare(sortText(a), sortText(b));
}

/** The rows sorted by a member; a stable copy. */
export function sortRows<T>(rows: readonly T[], key: string, dir: SortDirection): T[] {
  const sign = dir === 'desc' ? -1 : 1;
  const indexed = rows.map((row, index) => ({ row, index, value: memberOf(row, key) }));
  indexed.sort((p, q) => sign * compareValues(p.value, q.value) || p.index - q.index);
  return indexed.map((entry) => entry.row);
}

const searchTexts = new WeakMap<object, string>();

function searchTextOf(row: unknown): string {
  if (row === null || typeof row !== 'object') return String(row ?? '').toLowerCase();
  let text = searchTexts.get(row);
  if (text === undefined) {
    try {
      text = (JSON.stringify(row) ?? '').toLowerCase();
    } catch {
      text = '';
    }
    searchTexts.set(row, text);
  }
  return text;
}

/** The rows whose JSON text contains the search text, both in lower case. */
export function searchRows<T>(rows: readonly T[], text: string): readonly T[] {
  const needle = text.toLowerCase();
  if (!needle) return rows;
  return rows.filter((row) => searchTextOf(row).includes(needle));
}
