export { DataTable, columnsKey, CARD_WIDTH, PER_PAGE_CHOICES, SEARCH_DEBOUNCE_MS } from './DataTable';
export type {
  Column,
  ColumnType,
  DataTableProps,
  SortDirection,
  TablePagination,
  TableSearch,
  TableSort,
} from './types';
export { compareValues, csvValue, sortRows, searchRows } from './cells';
export { listTableProps, pagedRowsProps, pagedTableProps } from './pagedTableProps';
export type { ListTableProps, PagedRowsProps, PagedTableProps } from './pagedTableProps';
export { AutoTable, autoColumns, autoColumnType } from './AutoTable';
export type { AutoRenderers, AutoTableProps } from './AutoTable';
export { PageHeader, SubTabs } from './PageHeader';
export type { PageHeaderProps, SubTabItem, SubTabsProps } from './PageHeader';
export { DateRange, datePresets, defaultDateRange } from './DateRange';
export type { DatePreset, DateRangeProps, DateRangeValue, FinancialYear } from './DateRange';
export { StatCard } from './StatCard';
export type { StatCardProps, StatColor } from './StatCard';
