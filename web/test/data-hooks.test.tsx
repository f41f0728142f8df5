import type { AxiosResponse, InternalAxiosRequestConfig } from 'axios';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { shouldRetry } from '../src/app/query-client';
import { invalidatePrefixes, useDelete, useList, useOne, usePaged, usePost, useSave } from '../src/core/data';
import { apiClient } from '../src/core/http';
import { fakeServer, type Route } from './fake-server';

/** The fake server, plus the query parameters of every request in order. */
function serve(routes: Record<string, Route> = {}) {
  const server = fakeServer(routes);
  const inner = apiClient.defaults.adapter as (config: InternalAxiosRequestConfig) => Promise<AxiosResponse>;
  const sent: { url: string; params: unknown }[] = [];
  apiClient.defaults.adapter = (config: InternalAxiosRequestConfig) => {
    sent.push({ url: config.url ?? '', params: config.params });
    return inner(config);
  };
  const paramsOf = (url: string) => sent.filter((s) => s.url === url).map((s) => s.params);
  return { ...server, paramsOf, lastParams: () => sent[sent.length - 1]?.params };
}

function setup() {
  const client = new QueryClient({
    defaultOptions: {
      queries: { staleTime: 30_000, refetchOnWindowFocus: false, retry: shouldRetry, retryDelay: 0 },
      mutations: { retry: false },
    },
  });
  const wrapper = ({ children }: { children?: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  return { client, wrapper };
}

describe('useList', () => {
  it('sends only non-empty parameters and shares the cache entry of the cleaned form', async () => {
    const server = serve({ 'GET /items': { data: { data: [{ id: 1 }] } } });
    const { client, wrapper } = setup();
    const first = renderHook(() => useList('/items', { search: '', status: null, page: 2 }), { wrapper });
    await waitFor(() => expect(first.result.current.isSuccess).toBe(true));
    const second = renderHook(() => useList('/items', { page: 2 }), { wrapper });
    expect(second.result.current.data).toEqual({ data: [{ id: 1 }] });
    expect(server.paramsOf('/items')).toEqual([{ page: 2 }]);
    expect(client.getQueryCache().getAll().map((q) => q.queryKey)).toEqual([['/items', { page: 2 }]]);
  });

  it('sends nothing while the path is null or the hook is disabled', async () => {
    const server = fakeServer();
    const { wrapper } = setup();
    renderHook(() => useList(null), { wrapper });
    renderHook(() => useList('/items', undefined, { enabled: false }), { wrapper });
    await act(async () => {});
    expect(server.calls).toHaveLength(0);
  });

  it.each([
    ['a 404', { status: 404, data: { message: 'Not found.' } }, 1],
    ['a network failure', 'no-answer' as const, 2],
  ])('%s is tried %s time(s)', async (_name, reply, tries) => {
    const server = fakeServer({ 'GET /x': reply });
    const { wrapper } = setup();
    const hook = renderHook(() => useList('/x'), { wrapper });
    await waitFor(() => expect(hook.result.current.isError).toBe(true));
    expect(server.callsTo('GET /x')).toHaveLength(tries);
  });
});

describe('useOne and useSave', () => {
  it('reads record 0, but saving with id 0 posts a new record', async () => {
    const server = fakeServer({
      'GET /x/0': { data: { data: { id: 0, name: 'zero' } } },
      'POST /x': { data: { data: { id: 5 } } },
    });
    const { wrapper } = setup();
    const one = renderHook(() => useOne('/x', 0), { wrapper });
    await waitFor(() => expect(one.result.current.data).toEqual({ id: 0, name: 'zero' }));
    const save = renderHook(() => useSave('/x'), { wrapper });
    await expect(save.result.current.mutateAsync({ id: 0, body: { name: 'n' } })).resolves.toEqual({ data: { id: 5 } });
    expect(server.callsTo('POST /x')[0]?.body).toEqual({ name: 'n' });
  });

  it('puts to path/id when the id is set; useOne is off without an id', async () => {
    const server = fakeServer({ 'PUT /x/9': { data: { data: { id: 9 } } } });
    const { wrapper } = setup();
    renderHook(() => useOne('/x', ''), { wrapper });
    renderHook(() => useOne('/x', null), { wrapper });
    const save = renderHook(() => useSave('/x'), { wrapper });
    await save.result.current.mutateAsync({ id: 9, body: { a: 1 } });
    expect(server.calls.map((c) => `${c.method} ${c.url}`)).toEqual(['PUT /x/9']);
  });
});

describe('invalidation after writes', () => {
  async function primed(paths: string[]) {
    const routes: Record<string, { data: unknown }> = {};
    for (const p of paths) routes[`GET ${p}`] = { data: { data: [] } };
    const server = fakeServer(routes);
    const ctx = setup();
    for (const p of paths) await ctx.client.fetchQuery({ queryKey: [p, undefined], queryFn: async () => 1 });
    const stale = () => paths.filter((p) => ctx.client.getQueryState([p, undefined])?.isInvalidated);
    return { ...ctx, server, stale };
  }

  it('saving /sales marks /sales-returns stale too, and nothing else', async () => {
    const { wrapper, stale, server } = await primed(['/sales', '/sales-returns', '/items']);
    server.routes['POST /sales'] = { data: { data: { id: 1 } } };
    const save = renderHook(() => useSave('/sales'), { wrapper });
    await save.result.current.mutateAsync({ body: {} });
    expect(stale()).toEqual(['/sales', '/sales-returns']);
  });

  it('a failed mutation invalidates nothing', async () => {
    const { wrapper, stale, server } = await primed(['/x']);
    server.routes['DELETE /x/3'] = { status: 422, data: { message: 'In use' } };
    const del = renderHook(() => useDelete('/x'), { wrapper });
    await expect(del.result.current.mutateAsync(3)).rejects.toBeTruthy();
    expect(stale()).toEqual([]);
  });

  it('usePost posts the value to a computed path and refreshes only its prefixes', async () => {
    const { wrapper, stale, server } = await primed(['/orders', '/items', '/sales']);
    server.routes['POST /orders/4/close'] = { data: { ok: true } };
    const post = renderHook(() => usePost((v: { id: number }) => `/orders/${v.id}/close`, ['/items']), { wrapper });
    await expect(post.result.current.mutateAsync({ id: 4 })).resolves.toEqual({ ok: true });
    expect(server.callsTo('POST /orders/4/close')[0]?.body).toEqual({ id: 4 });
    expect(stale()).toEqual(['/items']);
  });

  it('invalidatePrefixes refetches answers in use and resolves after them', async () => {
    let n = 0;
    const server = fakeServer({ 'GET /dashboard': () => ({ data: { n: ++n } }) });
    const { client, wrapper } = setup();
    const hook = renderHook(() => useList<{ n: number }>('/dashboard'), { wrapper });
    await waitFor(() => expect(hook.result.current.data).toEqual({ n: 1 }));
    await act(() => invalidatePrefixes(client, '/dash'));
    expect(client.getQueryData(['/dashboard', undefined])).toEqual({ n: 2 });
    expect(server.callsTo('GET /dashboard')).toHaveLength(2);
  });
});

describe('usePaged', () => {
  function pagedServer() {
    const server = serve({
      'GET /customers': () => ({ data: { data: [{ id: 1 }], total: '40', last_page: 2 } }),
    });
    return { server, sent: () => server.paramsOf('/customers') };
  }

  it('sends the paging state cleaned, an extra per_page wins, and reads total and last_page', async () => {
    const { sent } = pagedServer();
    const { wrapper } = setup();
    const hook = renderHook(() => usePaged('/customers', { per_page: 200, status: '' }), { wrapper });
    await waitFor(() => expect(hook.result.current.rows).toEqual([{ id: 1 }]));
    expect(sent()).toEqual([{ page: 1, per_page: 200, dir: 'asc' }]);
    expect(hook.result.current.total).toBe(40);
    expect(hook.result.current.lastPage).toBe(2);
  });

  it('search and page size go back to page 1; a sort change keeps the page', async () => {
    pagedServer();
    const { wrapper } = setup();
    const hook = renderHook(() => usePaged('/customers'), { wrapper });
    const cases: [string, () => void, number][] = [
      ['setPage', () => hook.result.current.setPage(3), 3],
      ['toggleSort', () => hook.result.current.toggleSort('name'), 3],
      ['setSearch', () => hook.result.current.setSearch('ab'), 1],
      ['setPage', () => hook.result.current.setPage(2), 2],
      ['setPerPage', () => hook.result.current.setPerPage(50), 1],
    ];
    for (const [name, step, page] of cases) {
      act(step);
      expect([name, hook.result.current.page]).toEqual([name, page]);
    }
    expect(hook.result.current.sort).toBe('name');
    act(() => hook.result.current.toggleSort('name'));
    expect(hook.result.current.dir).toBe('desc');
    act(() => hook.result.current.toggleSort('code'));
    expect([hook.result.current.sort, hook.result.current.dir]).toEqual(['code', 'asc']);
  });

  it('keeps the previous page shown while the next one loads', async () => {
    let release: () => void = () => {};
    const server = serve({
      'GET /customers': () =>
        (server.lastParams() as { page: number }).page === 1
          ? { data: { data: [{ id: 1 }] } }
          : new Promise((resolve) => (release = () => resolve({ data: { data: [{ id: 2 }] } }))),
    });
    const { wrapper } = setup();
    const hook = renderHook(() => usePaged('/customers'), { wrapper });
    await waitFor(() => expect(hook.result.current.rows).toEqual([{ id: 1 }]));
    act(() => hook.result.current.setPage(2));
    await waitFor(() => expect(hook.result.current.query.isPlaceholderData).toBe(true));
    expect(hook.result.current.rows).toEqual([{ id: 1 }]);
    await act(async () => release());
    await waitFor(() => expect(hook.result.current.rows).toEqual([{ id: 2 }]));
  });
});
