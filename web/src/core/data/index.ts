// Data hooks: every screen reads and writes Shop Server data through these, over the one
// HTTP client and the page's one query cache. Cache keys always start with the request
// path, so a write can mark stale every answer whose path begins with a prefix.
import {
  keepPreviousData,
  useMutation,
  useQuery,
  useQueryClient,
  type QueryClient,
  type UseMutationResult,
  type UseQueryResult,
} from '@tanstack/react-query';
import { useCallback, useMemo, useState } from 'react';
import { apiClient } from '../http';

export type Params = Record<string, unknown>;
export type RecordId = string | number;

/** A copy of the parameters without "", null or undefined members; nothing for no parameters. */
export function cleanParams(params?: Params | null): Params | undefined {
  if (!params) return undefined;
  const out: Params = {};
  for (const [name, value] of Object.entries(params)) {
    if (value === '' || value === null || value === undefined) continue;
    out[name] = value;
  }
  return out;
}

/** Cache key of a list read: the path, then the cleaned parameters. */
export function listKey(path: string, params?: Params | null): readonly unknown[] {
  return [path, cleanParams(params)];
}

/** Cache key of a single record. */
export function oneKey(path: string, id: RecordId): readonly unknown[] {
  return [path, 'one', id];
}

/**
 * Marks stale every cached answer whose first key element, as text, begins with one of the
 * prefixes; answers in use are fetched again at once. Resolves when those fetches are done.
 */
export function invalidatePrefixes(client: QueryClient, ...prefixes: string[]): Promise<void> {
  if (prefixes.length === 0) return Promise.resolve();
  return client.invalidateQueries({
    predicate: (query) => {
      const head = String(query.queryKey[0] ?? '');
      return prefixes.some((prefix) => head.startsWith(prefix));
    },
  });
}

export interface ListOptions {
  enabled?: boolean;
  staleTime?: number;
  refetchInterval?: number;
}

/** GET path with the cleaned parameters; `data` is the whole body. */
export function useList<T = unknown>(
  path: string | null | undefined,
  params?: Params | null,
  options: ListOptions = {},
): UseQueryResult<T> {
  const cleaned = cleanParams(params);
  const on = !!path && options.enabled !== false;
  return useQuery<T>({
    queryKey: [path ?? '', cleaned],
    queryFn: async ({ signal }) => (await apiClient.get<T>(path as string, { params: cleaned, signal })).data,
    enabled: on,
    placeholderData: keepPreviousData,
    ...(options.staleTime !== undefined ? { staleTime: options.staleTime } : {}),
    ...(options.refetchInterval !== undefined ? { refetchInterval: options.refetchInterval } : {}),
  });
}

/** GET path/id; `data` is the body's `data` member. Off while the id is null or "" (0 is an id). */
export function useOne<T = unknown>(path: string, id: RecordId | null | undefined): UseQueryResult<T> {
  const on = id !== null && id !== undefined && id !== '';
  return useQuery<T>({
    queryKey: oneKey(path, on ? id : ''),
    queryFn: async ({ signal }) =>
      (await apiClient.get<{ data: T }>(`${path}/${String(id)}`, { signal })).data?.data as T,
    enabled: on,
  });
}

export interface PagedOptions {
  per_page?: number;
  sort?: string;
  dir?: SortDir;
}

export type SortDir = 'asc' | 'desc';

interface PagedBody<T> {
  data?: T[];
  total?: unknown;
  last_page?: unknown;
}

export interface Paged<T> {
  query: UseQueryResult<PagedBody<T>>;
  rows: T[];
  page: number;
  setPage: (page: number) => void;
  perPage: number;
  setPerPage: (perPage: number) => void;
  search: string;
  setSearch: (search: string) => void;
  sort: string | undefined;
  dir: SortDir;
  toggleSort: (column: string) => void;
  lastPage: number;
  total: number;
}

function countOf(value: unknown, fallback: number): number {
  const n = typeof value === 'string' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) ? n : fallback;
}

/** A server-paged list with its paging, search and sort state. */
export function usePaged<T = unknown>(path: string, extra?: Params | null, options: PagedOptions = {}): Paged<T> {
  const [page, setPage] = useState(1);
  const [perPage, setPerPageState] = useState(options.per_page ?? 25);
  const [search, setSearchState] = useState('');
  const [sort, setSort] = useState<string | undefined>(options.sort);
  const [dir, setDir] = useState<SortDir>(options.dir ?? 'asc');

  const params = useMemo(
    () => ({ page, per_page: perPage, search, sort, dir, ...(extra ?? {}) }),
    [page, perPage, search, sort, dir, extra],
  );
  const query = useList<PagedBody<T>>(path, params);

  const setPerPage = useCallback((value: number) => {
    setPerPageState(value);
    setPage(1);
  }, []);
  const setSearch = useCallback((value: string) => {
    setSearchState(value);
    setPage(1);
  }, []);
  const toggleSort = useCallback(
    (column: string) => {
      if (column === sort) setDir((d) => (d === 'asc' ? 'desc' : 'asc'));
      else {
        setSort(column);
        setDir('asc');
      }
    },
    [sort],
  );

  const body = query.data;
  return {
    query,
    rows: Array.isArray(body?.data) ? body.data : [],
    page,
    setPage,
    perPage,
    setPerPage,
    search,
    setSearch,
    sort,
    dir,
    toggleSort,
    lastPage: countOf(body?.last_page, 1),
    total: countOf(body?.total, 0),
  };
}

/** An id that names a saved record: not 0, "", null or absent. */
function hasId(id: RecordId | null | undefined): id is RecordId {
  return id !== null && id !== undefined && id !== '' && id !== 0 && id !== '0';
}

export interface SaveVariables<B = unknown> {
  id?: RecordId | null;
  body: B;
}

/** PUT path/id when the id is set, else POST path; refreshes every answer under the path. */
export function useSave<R = unknown, B = unknown>(path: string): UseMutationResult<R, unknown, SaveVariables<B>> {
  const client = useQueryClient();
  return useMutation<R, unknown, SaveVariables<B>>({
    mutationFn: async ({ id, body }) =>
      hasId(id)
        ? (await apiClient.put<R>(`${path}/${String(id)}`, body)).data
        : (await apiClient.post<R>(path, body)).data,
    onSuccess: () => invalidatePrefixes(client, path),
  });
}

/** DELETE path/id; refreshes every answer under the path. */
export function useDelete<R = unknown>(path: string): UseMutationResult<R, unknown, RecordId> {
  const client = useQueryClient();
  return useMutation<R, unknown, RecordId>({
    mutationFn: async (id) => (await apiClient.delete<R>(`${path}/${String(id)}`)).data,
    onSuccess: () => invalidatePrefixes(client, path),
  });
}

/** POST the value as JSON to the path (or the path computed from it); refreshes only the given prefixes. */
export function usePost<V = unknown, R = unknown>(
  path: string | ((value: V) => string),
  prefixes: readonly string[] = [],
): UseMutationResult<R, unknown, V> {
  const client = useQueryClient();
  return useMutation<R, unknown, V>({
    mutationFn: async (value) => {
      const target = typeof path === 'function' ? path(value) : path;
      return (await apiClient.post<R>(target, value)).data;
    },
    onSuccess: () => invalidatePrefixes(client, ...prefixes),
  });
}

// Account-security lists shared by the sign-in settings and the security screens.

export function useTwoFactorStatus<T = unknown>(): UseQueryResult<T> {
  return useList<T>('/auth/2fa');
}

export function useMySessions<T = unknown>(): UseQueryResult<T> {
  return useList<T>('/auth/sessions');
}

export function useUserSessions<T = unknown>(userId: RecordId | null | undefined): UseQueryResult<T> {
  const has = userId !== null && userId !== undefined && userId !== '';
  return useList<T>(has ? `/users/${String(userId)}/sessions` : null);
}

export function useSecurityPolicy<T = unknown>(enabled = true): UseQueryResult<T> {
  return useList<T>('/security-policy', undefined, { enabled });
}
