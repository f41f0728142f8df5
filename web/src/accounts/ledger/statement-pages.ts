// A statement read page by page as its table scrolls: the first page brings the opening,
// closing, the period's sums and the line count; the pages under the drawn rows are read
// as they come into view. Print and CSV read the whole statement in one request.
import { useQueries } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import { listKey, useList, type Params } from '../../core/data';
import { apiClient } from '../../core/http';
import type { LedgerLine, LedgerStatement } from '../../core/records';
import { LEDGER_PAGE, ledgerPaging, pagesOf, type LedgerPageAnswer, type LedgerPageStatement } from './ledger';

export interface StatementPages {
  /** The first page's answer as useList gives it (loading, error, placeholder, refetch). */
  query: ReturnType<typeof useList<LedgerPageAnswer>>;
  /** The first page's statement for the current choice, null while it has not arrived. */
  statement: LedgerPageStatement | null;
  /** Lines in the period. */
  total: number;
  /** Line `i` of the period, or null while its page is being read. */
  lineAt: (i: number) => LedgerLine | null;
  /** The whole statement, every line: the first page when it holds them all, else one read. */
  whole: () => Promise<LedgerStatement>;
}

const pageParams = (period: { from: string; to: string }, page: number): Params => ({ ...period, page, per_page: LEDGER_PAGE });

/** The statement of `path` over `period`; `drawn` are the lines the table draws ([start, end)). */
export function useStatementPages(
  path: string | null,
  period: { from: string; to: string },
  drawn: { start: number; end: number },
): StatementPages {
  const query = useList<LedgerPageAnswer>(path, pageParams(period, 1));
  const first = !query.isPlaceholderData ? (query.data ?? null) : null;
  const statement = first?.data ?? null;
  const { total, perPage } = ledgerPaging(first);

  const later = statement && path ? pagesOf(drawn.start, Math.min(drawn.end, total), perPage).filter((page) => page > 1) : [];
  const results = useQueries({
    queries: later.map((page) => {
      const params = pageParams(period, page);
      return {
        // The same key as useList's, so a posting that refreshes the statement refreshes its pages.
        queryKey: listKey(path as string, params),
        queryFn: async ({ signal }: { signal: AbortSignal }) =>
          (await apiClient.get<LedgerPageAnswer>(path as string, { params, signal })).data,
      };
    }),
  });

  const pages = useMemo(() => {
    const byPage = new Map<number, LedgerLine[]>();
    if (statement && Array.isArray(statement.lines)) byPage.set(1, statement.lines);
    results.forEach((r, at) => {
      const lines = r.data?.data?.lines;
      if (Array.isArray(lines)) byPage.set(later[at], lines);
    });
    return byPage;
    // `later` follows from the results' keys; the results array changes whenever a page arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [statement, results]);

  const lineAt = useCallback(
    (i: number) => pages.get(Math.floor(i / perPage) + 1)?.[i % perPage] ?? null,
    [pages, perPage],
  );

  const whole = useCallback(async (): Promise<LedgerStatement> => {
    if (statement && Array.isArray(statement.lines) && statement.lines.length >= total) return statement;
    return (await apiClient.get<{ data: LedgerStatement }>(path as string, { params: { from: period.from, to: period.to } })).data.data;
  }, [path, period, statement, total]);

  return { query, statement, total, lineAt, whole };
}
