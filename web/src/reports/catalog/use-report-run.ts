// The result of the report shown: a report read whole, or a row report read a page at a time
// with its totals over the whole period from the server; the table's rows, pager, sort and
// search, and every row of the run for printing.
import { useMemo, useState } from 'react';
import { cleanParams, useList, usePaged } from '../../core/data';
import { apiClient } from '../../core/http';
import { pagedTableProps, type DataTableProps } from '../../kit';
import { isPagedReport, pageResult, runParams, type ReportPage, type ReportResult, type ReportRun } from './report-catalog';

type Row = Record<string, unknown>;

export interface ReportView {
  /** The run's result once it has come (a row report: the page shown), else null. */
  result: ReportResult | null;
  /** The rows of the whole period. */
  rowCount: number;
  table: Pick<DataTableProps<Row>, 'rows' | 'loading' | 'fetching' | 'error' | 'onRetry' | 'pagination' | 'sort' | 'search' | 'localSearch'>;
  /** Every row of the run: the result itself, or the whole report read once more. */
  wholeResult: () => Promise<ReportResult | null>;
}

export function useReportRun(run: ReportRun | null): ReportView {
  const paged = !!run && isPagedReport(run.key);
  const path = run ? `/reports/${run.key}` : null;
  const params = useMemo(() => (run ? runParams(run) : null), [run]);
  const whole = useList<{ data?: ReportResult }>(paged ? null : path, params);
  const pages = usePaged<Row>(paged && path ? path : '', params);

  // A new run starts on the first page; the page shown while the next one loads is kept only
  // when it belongs to the same run.
  const [pagedRun, setPagedRun] = useState(run);
  const [loadedRun, setLoadedRun] = useState<ReportRun | null>(null);
  if (run !== pagedRun) {
    setPagedRun(run);
    pages.setPage(1);
  }
  const body = pages.query.data as ReportPage | undefined;
  if (paged && body && !pages.query.isPlaceholderData && loadedRun !== run) setLoadedRun(run);

  if (!paged) {
    const result = whole.data?.data && !whole.isPlaceholderData ? whole.data.data : null;
    return {
      result,
      rowCount: (result?.rows ?? []).length,
      table: {
        rows: result?.rows ?? [],
        loading: !result && whole.isFetching,
        error: whole.isError ? whole.error : undefined,
        onRetry: () => void whole.refetch(),
        localSearch: true,
      },
      wholeResult: async () => result,
    };
  }
  const shown = body && (!pages.query.isPlaceholderData || loadedRun === run) ? body : null;
  const result = shown ? pageResult(shown) : null;
  return {
    result,
    rowCount: shown ? Number(shown.row_count ?? shown.total ?? 0) : 0,
    table: { ...pagedTableProps(pages), rows: result?.rows ?? [], loading: !result && pages.query.isFetching },
    wholeResult: async () => (path ? ((await apiClient.get<{ data?: ReportResult }>(path, { params: cleanParams(params) })).data?.data ?? null) : null),
  };
}
