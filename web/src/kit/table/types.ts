import type { ReactNode } from 'react';
import type { CsvCell } from '../files/csv';

/** How a column shows its value when it has no `render`: the numeric types align right. */
export type ColumnType = 'money' | 'number' | 'qty' | 'date';

export type SortDirection = 'asc' | 'desc';

/** One column of a `DataTable`. */
export interface Column<T = Record<string, unknown>> {
  /** The row member shown; also the column's identity (hidden-column choice, sort key). */
  key: string;
  /** Header text, or an element (then `key` names the column in the CSV and the column menu). */
  label: ReactNode;
  type?: ColumnType;
  width?: number | string;
  /** Overrides the type's alignment. */
  align?: 'left' | 'right' | 'center';
  className?: string;
  /** The header can be clicked to sort. */
  sortable?: boolean;
  /** Hidden until the user shows it (unless the stored choice says otherwise). */
  hidden?: boolean;
  /** The cell's content, replacing the default text. */
  render?: (row: T, index: number) => ReactNode;
  /** The cell's CSV value, replacing the default. */
  csv?: (row: T) => CsvCell;
}

/** Server paging; without it every row given is shown. */
export interface TablePagination {
  page: number;
  lastPage: number;
  total: number;
  perPage: number;
  onPage: (page: number) => void;
  onPerPage?: (perPage: number) => void;
}

/** Server sorting; without it sortable columns sort the given rows locally. */
export interface TableSort {
  key: string | undefined;
  dir: SortDirection;
  onSort: (key: string) => void;
}

/** Server search: the box debounces typing by 300 ms before calling `onChange`. */
export interface TableSearch {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
}

export interface DataTableProps<T = Record<string, unknown>> {
  columns: readonly Column<T>[];
  rows: readonly T[];
  /** Row identity; default the row's `id`, else its index. */
  rowKey?: (row: T, index: number) => string | number;
  /** First load: one "Loading…" row. */
  loading?: boolean;
  /** A refetch in the background: a spinner in the toolbar. */
  fetching?: boolean;
  error?: unknown;
  onRetry?: () => void;
  pagination?: TablePagination;
  sort?: TableSort;
  search?: TableSearch;
  /** Without `search`: a box that filters the given rows by their text. */
  localSearch?: boolean;
  /** Names the stored hidden-column choice (`qv.cols.<tableId>`) and the default export file. */
  tableId?: string;
  /** Double click, or Enter on the highlighted row. */
  onRowOpen?: (row: T) => void;
  /** Every change of the highlight: the row, or null when nothing is highlighted. */
  onRowSelect?: (row: T | null) => void;
  rowClassName?: (row: T) => string | undefined | null | false;
  /** Extra content after the search box. */
  toolbar?: ReactNode;
  /** CSV file name without ".csv"; default `tableId`, else "export". */
  exportName?: string;
  /** Table footer rows (`<tr>` elements). */
  footer?: ReactNode;
  emptyText?: ReactNode;
  maxHeight?: number | string;
}
