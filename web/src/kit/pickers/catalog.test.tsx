import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { ToastProvider } from '../toast/ToastProvider';
import type { Column } from '../table/types';
import { catalogSourceColumn, isCatalogRow, useAdoptCatalogRow } from './catalog';

// Rendering is slow on a busy machine; nothing here measures time.

function adopter(path: string, routes: Record<string, Route>) {
  const server = fakeServer(routes);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData([path, { page: 1 }], { data: [] });
  client.setQueryData(['/other', { page: 1 }], { data: [] });
  let adopt: ReturnType<typeof useAdoptCatalogRow> = async () => null;
  function Grab() {
    adopt = useAdoptCatalogRow(path);
    return null;
  }
  const wrap = (node: ReactNode) => (
    <QueryClientProvider client={client}>
      <ToastProvider>{node}</ToastProvider>
    </QueryClientProvider>
  );
  render(wrap(<Grab />));
  const stale = (key: string) => client.getQueryState([key, { page: 1 }])?.isInvalidated;
  return { server, run: (row: object) => act(() => adopt(row)), stale };
}

const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);

describe('useAdoptCatalogRow', () => {
  it('answers a shop row its own id without asking the server', async () => {
    const t = adopter('/items', {});
    expect(await t.run({ id: 14, name: 'Dolo 650', source: 'shop' })).toBe(14);
    expect(t.server.calls).toHaveLength(0);
  });

  it.each([
    ['/items', 'POST /items/adopt'],
    ['/manufacturers', 'POST /default-masters/adopt'],
    ['/suppliers', 'POST /default-masters/adopt'],
  ])('adopts a catalogue row of %s through %s and refreshes the list', async (path, route) => {
    const t = adopter(path, { [route]: { status: 201, data: { data: { id: 88 } } } });
    const id = await t.run({ id: -3, source: 'catalog', catalog_id: 3, name: 'Mankind' });
    expect(id).toBe(88);
    expect(t.server.callsTo(route).map((c) => c.body)).toEqual([{ catalog_id: 3 }]);
    expect(t.server.calls).toHaveLength(1);
    expect(t.stale(path)).toBe(true);
    expect(t.stale('/other')).toBe(false);
    expect(toasts()).toEqual(['"Mankind" added to your shop from the Quillmere masters.']);
  });

  it.each([
    ['a refused adoption', { status: 403, data: { message: 'No right to add masters.' } }, ['No right to add masters.']],
    ['an answer without an id', { status: 200, data: { data: {} } }, []],
  ])('gives null for %s', async (_name, reply, shown) => {
    const t = adopter('/generics', { 'POST /default-masters/adopt': reply });
    expect(await t.run({ source: 'catalog', catalog_id: 9, name: 'Paracetamol' })).toBeNull();
    expect(toasts()).toEqual(shown);
  });
});

describe('catalogue rows', () => {
  it('marks only rows whose source is "catalog"', () => {
    expect([{ source: 'catalog' }, { source: 'shop' }, {}, null].map(isCatalogRow)).toEqual([true, false, false, false]);
  });

  it('gives a Source column that a DataTable takes, with the badge text in the CSV', () => {
    const columns: Column[] = [catalogSourceColumn];
    expect(columns[0]).toMatchObject({ key: '_source', label: 'Source', width: 130 });
    expect([{ source: 'catalog' }, { source: null }].map((row) => catalogSourceColumn.csv(row))).toEqual(['Quillmere', 'My shop']);
    render(<>{catalogSourceColumn.render({ source: 'catalog' })}</>);
    expect(screen.getByText('Quillmere')).toHaveClass('badge-blue');
  });
});
