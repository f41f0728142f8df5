import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../http';
import { useCancelSale, useSaleReturn } from './returns';

function setUp() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  for (const key of ['/sales', '/sales/7', '/items', '/inventory/stock', '/dashboard', '/customers']) client.setQueryData([key], { data: [] });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  const stale = () =>
    client
      .getQueryCache()
      .getAll()
      .filter((q) => q.isStale())
      .map((q) => String(q.queryKey[0]))
      .sort();
  return { client, wrapper, stale };
}

afterEach(() => vi.restoreAllMocks());

describe('the requests that change a stored sale', () => {
  it.each([
    ['return', () => useSaleReturn(), { id: 7, items: [{ sale_item_id: 2, quantity: 1 }], refund_mode: 'cash' as const, reason: null }, '/sales/7/returns'],
    ['cancel', () => useCancelSale(), { id: 7, reason: 'Wrong customer' }, '/sales/7/cancel'],
  ])('a %s posts to the sale of its id and makes sales, items, inventory and dashboard stale', async (_name, hook, value, path) => {
    const post = vi.spyOn(apiClient, 'post').mockResolvedValue({ data: { data: {} } } as never);
    const { wrapper, stale } = setUp();
    const { result } = renderHook(hook as () => ReturnType<typeof useSaleReturn>, { wrapper });
    await act(() => result.current.mutateAsync(value as never));
    expect(post).toHaveBeenCalledWith(path, value);
    expect(stale()).toEqual(['/dashboard', '/inventory/stock', '/items', '/sales', '/sales/7']);
  });

  it('a refused return leaves the cache as it was', async () => {
    vi.spyOn(apiClient, 'post').mockRejectedValue(new Error('Only an invoice can be returned.'));
    const { wrapper, stale } = setUp();
    const { result } = renderHook(() => useSaleReturn(), { wrapper });
    await act(() =>
      result.current
        .mutateAsync({ id: 7, items: [{ sale_item_id: 1, quantity: 1 }], refund_mode: 'credit_note', reason: 'x' })
        .catch(() => undefined),
    );
    expect(stale()).toEqual([]);
  });
});
