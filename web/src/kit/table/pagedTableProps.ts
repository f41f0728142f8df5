import type { UseQueryResult } from '@tanstack/react-query';
import type { Paged } from '../../core/data';
import type { DataTableProps } from './types';

export type PagedTableProps<T> = Pick<
  DataTableProps<T>,
  'rows' | 'loading' | 'fetching' | 'error' | 'onRetry' | 'pagination' | 'sort' | 'search'
>;

export type PagedRowsProps<T> = Pick<DataTableProps<T>, 'rows' | 'loading' | 'fetching' | 'error' | 'onRetry' | 'pagination'>;

/**
 * The rows, states and pager of a server-paged list from `usePaged`, for a table that sorts and
 * searches in its own way; `perPageChoice` also offers the page size.
 */
export function pagedRowsProps<T>(paged: Paged<T>, { perPageChoice = false } = {}): PagedRowsProps<T> {
  const { query } = paged;
  return {
    rows: paged.rows,
    loading: query.isLoading,
    fetching: query.isFetching,
    error: query.error ?? undefined,
    onRetry: () => void query.refetch(),
    pagination: {
      page: paged.page,
      lastPage: paged.lastPage,
      total: paged.total,
      perPage: paged.perPage,
      onPage: paged.setPage,
      ...(perPageChoice ? { onPerPage: paged.setPerPage } : {}),
    },
  };
}

/** The `DataTable` props of a server-paged list from `usePaged`; spread them into the table. */
export function pagedTableProps<T>(paged: Paged<T>): PagedTableProps<T> {
  return {
    ...pagedRowsProps(paged, { perPageChoice: true }),
    sort: { key: paged.sort, dir: paged.dir, onSort: paged.toggleSort },
    search: { value: paged.search, onChange: paged.setSearch },
  };
}

export type ListTableProps<T> = Pick<DataTableProps<T>, 'rows' | 'loading' | 'fetching' | 'error' | 'onRetry'>;

/** The `DataTable` props of a whole list read by `useList` whose body is {data: rows}. */
export function listTableProps<T>(query: UseQueryResult<{ data?: T[] | null }>): ListTableProps<T> {
  return {
    rows: query.data?.data ?? [],
    loading: query.isLoading,
    fetching: query.isFetching,
    error: query.error ?? undefined,
    onRetry: () => void query.refetch(),
  };
}
