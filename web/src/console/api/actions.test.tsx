import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { useList } from '../../core/data';
import { KitProviders } from '../../kit';
import { adminPost, useAdminAction } from './actions';

function wrapper(client: QueryClient) {
  return ({ children }: { children?: ReactNode }) => (
    <QueryClientProvider client={client}>
      <KitProviders>{children}</KitProviders>
    </QueryClientProvider>
  );
}

describe('useAdminAction run', () => {
  it('fills the error map, toasts and answers nothing on failure', async () => {
    fakeServer({
      'POST /admin/companies': { status: 422, data: { message: 'Company name is required.', errors: { name: ['Company name is required.'] } } },
    });
    const client = new QueryClient();
    const { result } = renderHook(() => useAdminAction(), { wrapper: wrapper(client) });
    let answer: unknown = 'unset';
    await act(async () => {
      answer = await result.current.run(() => adminPost('/companies', {}), 'Company created');
    });
    expect(answer).toBeUndefined();
    expect(result.current.errors).toEqual({ name: ['Company name is required.'] });
    expect(result.current.busy).toBe(false);
    expect(await screen.findByText('Company name is required.')).toBeInTheDocument();
  });

  it('reads every /admin list again before busy ends, then answers the body', async () => {
    let reads = 0;
    fakeServer({
      'GET /admin/companies': () => ({ data: { data: [], total: ++reads } }),
      'POST /admin/companies': { status: 201, data: { data: { company: { id: 5 } } } },
    });
    const client = new QueryClient();
    const Wrapper = wrapper(client);
    function List() {
      const q = useList<{ total: number }>('/admin/companies');
      return <output data-testid="reads">{q.data?.total ?? 0}</output>;
    }
    render(
      <Wrapper>
        <List />
      </Wrapper>,
    );
    await waitFor(() => expect(screen.getByTestId('reads').textContent).toBe('1'));
    const { result } = renderHook(() => useAdminAction(), { wrapper: Wrapper });
    let answer: unknown;
    await act(async () => {
      answer = await result.current.run(() => adminPost('/companies', { name: 'A' }), 'Company created');
    });
    expect(reads).toBe(2);
    expect(answer).toEqual({ data: { company: { id: 5 } } });
    expect(await screen.findByText('Company created')).toBeInTheDocument();
  });
});
