import { act, render, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MODULE_INFO, type ModuleInfo } from '../modules/registry';
import {
  CLOSE_DIRTY_TEXT,
  TabContext,
  WorkspaceProvider,
  closeTab,
  openTab,
  restoreTabs,
  useDirty,
  useTab,
  useWorkspace,
  type TabsState,
} from '.';

const BY_KEY: Record<string, ModuleInfo> = Object.fromEntries(MODULE_INFO.map((m) => [m.key, m]));
const all = () => true;
const EMPTY: TabsState = { tabs: [], activeId: null, counter: 1 };
const ids = (s: TabsState) => s.tabs.map((t) => t.id);
const titles = (s: TabsState) => s.tabs.map((t) => t.title);

type Step = (s: TabsState) => TabsState;
const open =
  (key: string, params?: Record<string, unknown>, options?: Parameters<typeof openTab>[5]): Step =>
  (s) =>
    openTab(s, BY_KEY, all, key, params, options);
const close =
  (id: string): Step =>
  (s) =>
    closeTab(s, id);
const run = (...steps: Step[]) => steps.reduce((s, step) => step(s), EMPTY);

beforeEach(() => localStorage.clear());

describe('tab rules', () => {
  it.each<[string, Step[], (s: TabsState) => void]>([
    [
      'items {mode "new"} over an open tab replaces its params and raises the nonce',
      [open('items', { id: 4 }), open('stock'), open('items', { mode: 'new' })],
      (s) => {
        expect(s.tabs[0]).toMatchObject({ id: 'items', params: { mode: 'new' }, nonce: 1 });
        expect(s.activeId).toBe('items');
      },
    ],
    [
      'stock without params only activates',
      [open('stock', { x: 1 }), open('items'), open('stock')],
      (s) => {
        expect(s.tabs[0]).toMatchObject({ params: { x: 1 }, nonce: 0 });
        expect(s.activeId).toBe('stock');
      },
    ],
    [
      'sales-entry newInstance x3 gives ~2 and ~3 with numbered titles',
      [1, 2, 3].map(() => open('sales-entry', undefined, { newInstance: true })),
      (s) => {
        expect(ids(s)).toEqual(['sales-entry', 'sales-entry~2', 'sales-entry~3']);
        expect(titles(s)).toEqual(['Sales Entry', 'Sales Entry 2', 'Sales Entry 3']);
      },
    ],
    [
      'closing ~2 and opening again gives ~4 titled "Sales Entry 3"',
      [...[1, 2, 3].map(() => open('sales-entry', undefined, { newInstance: true })), close('sales-entry~2'), open('sales-entry', undefined, { newInstance: true })],
      (s) => {
        expect(ids(s)).toEqual(['sales-entry', 'sales-entry~3', 'sales-entry~4']);
        expect(titles(s)[2]).toBe('Sales Entry 3');
      },
    ],
    [
      'newInstance on a single-tab module only activates it',
      [open('stock'), open('items'), open('stock', undefined, { newInstance: true })],
      (s) => expect([ids(s), s.activeId]).toEqual([['stock', 'items'], 'stock']),
    ],
    [
      'a named instance opens once and keeps its params',
      [open('sales-history', { a: 1 }, { instanceId: 7, title: 'Bill 7' }), open('sales-history', { a: 2 }, { instanceId: 7 })],
      (s) => expect(s.tabs).toEqual([{ id: 'sales-history:7', key: 'sales-history', title: 'Bill 7', params: { a: 1 }, nonce: 0 }]),
    ],
    [
      'closing the active middle tab activates its right neighbour',
      [open('stock'), open('items'), open('ledger'), (s) => ({ ...s, activeId: 'items' }), close('items')],
      (s) => expect(s.activeId).toBe('ledger'),
    ],
    [
      'closing the active last tab activates the new last one, then none',
      [open('stock'), open('items'), close('items')],
      (s) => {
        expect(s.activeId).toBe('stock');
        expect(close('stock')(s)).toMatchObject({ tabs: [], activeId: null });
      },
    ],
    [
      'an unknown or refused key changes nothing',
      [open('nope'), (s) => openTab(s, BY_KEY, () => false, 'stock')],
      (s) => expect(s).toBe(EMPTY),
    ],
  ])('%s', (_name, steps, check) => check(run(...steps)));
});

describe('restore', () => {
  const store = (value: unknown) => localStorage.setItem('qv.tabs', typeof value === 'string' ? value : JSON.stringify(value));
  const cashier = (m: ModuleInfo) => m.permission === 'sales.create' || m.permission === undefined;

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['voucher-entry', { type: 'receipt', mode: 'bank', partyType: 'customer' }, { type: 'receipt', partyType: 'customer' }],
    ['cash-scroll', { tab: 'deposit' }, {}],
    ['stock-transfers', { tab: 'incoming' }, { tab: 'incoming' }],
    ['sales-entry', { repeatSaleId: 12, orderId: 3 }, {}],
    ['items', { id: 4, itemId: 9, mode: 'edit' }, {}],
    ['purchase-entry', { purchaseOrderId: 31, supplierId: 4 }, { supplierId: 4 }],
  ])('drops the one-time parameters of %s', (key, params, expected) => {
    store({ tabs: [{ id: key, key, title: 'T', params }], active: key });
    const s = restoreTabs('qv.tabs', BY_KEY, all, 'dashboard');
    expect(s.tabs).toEqual([{ id: key, key, title: 'T', params: expected, nonce: 0 }]);
  });

  it('drops forbidden tabs and keeps the stored active one', () => {
    store({
      tabs: [
        { id: 'ledger', key: 'ledger', title: 'Ledger', params: {} },
        { id: 'sales-entry', key: 'sales-entry', title: 'Sales Entry' },
        { id: 'sales-entry~2', key: 'sales-entry', title: 'Sales Entry 2', params: {} },
      ],
      active: 'sales-entry~2',
    });
    const s = restoreTabs('qv.tabs', BY_KEY, cashier, 'sales-entry');
    expect(ids(s)).toEqual(['sales-entry', 'sales-entry~2']);
    expect(s.activeId).toBe('sales-entry~2');
  });

  it.each([
    ['bad JSON', '{oops'],
    ['no tab list', { active: 'x' }],
    ['only forbidden tabs', { tabs: [{ id: 'ledger', key: 'ledger', title: 'Ledger' }], active: 'ledger' }],
    ['unknown keys', { tabs: [{ id: 'gone', key: 'gone', title: 'Gone' }] }],
  ])('with %s the first module is opened', (_name, value) => {
    store(value);
    const s = restoreTabs('qv.tabs', BY_KEY, cashier, 'sales-entry');
    expect(s.tabs).toEqual([{ id: 'sales-entry', key: 'sales-entry', title: 'Sales Entry', params: {}, nonce: 0 }]);
    expect(s.activeId).toBe('sales-entry');
  });
});

describe('WorkspaceProvider', () => {
  const confirm = vi.spyOn(window, 'confirm');
  afterEach(() => confirm.mockReset());

  function setup() {
    const wrapper = ({ children }: { children?: ReactNode }) => (
      <WorkspaceProvider modules={BY_KEY} canOpen={all} initial="dashboard">
        {children}
      </WorkspaceProvider>
    );
    return renderHook(() => useWorkspace(), { wrapper });
  }

  it('stores tabs and the active id without nonces, and asks before closing a dirty tab', () => {
    const ws = setup();
    act(() => ws.result.current.open('items', { mode: 'new' }));
    expect(JSON.parse(localStorage.getItem('qv.tabs') ?? '')).toEqual({
      tabs: [
        { id: 'dashboard', key: 'dashboard', title: 'Dashboard', params: {} },
        { id: 'items', key: 'items', title: 'Item Master', params: { mode: 'new' } },
      ],
      active: 'items',
    });
    act(() => ws.result.current.setDirty('items', true));
    confirm.mockReturnValueOnce(false);
    act(() => ws.result.current.close('items'));
    expect(confirm).toHaveBeenCalledWith(CLOSE_DIRTY_TEXT);
    expect(ws.result.current.tabs).toHaveLength(2);
    confirm.mockReturnValueOnce(true);
    act(() => ws.result.current.close('items'));
    expect(ws.result.current.tabs).toHaveLength(1);
    expect(ws.result.current.dirtyIds).toEqual([]);
    act(() => ws.result.current.close('dashboard', true));
    expect(ws.result.current.activeId).toBeNull();
  });

  it('useTab and useDirty act on the screen own tab', () => {
    function Screen() {
      const tab = useTab();
      useDirty(tab.params.dirty === true);
      return <button onClick={() => tab.setTitle('Renamed')}>{`${tab.tabId} ${tab.nonce}`}</button>;
    }
    let api: ReturnType<typeof useWorkspace> | null = null;
    function Host() {
      const ws = useWorkspace();
      api = ws;
      return (
        <>
          {ws.tabs.map((t) => (
            <TabContext.Provider key={t.id} value={{ tabId: t.id, moduleKey: t.key, params: t.params, nonce: t.nonce, active: t.id === ws.activeId }}>
              <Screen />
            </TabContext.Provider>
          ))}
        </>
      );
    }
    const view = render(
      <WorkspaceProvider modules={BY_KEY} canOpen={all} initial="dashboard">
        <Host />
      </WorkspaceProvider>,
    );
    act(() => api?.open('dashboard', { dirty: true }));
    expect(view.getByRole('button')).toHaveTextContent('dashboard 1');
    expect(api!.dirtyIds).toEqual(['dashboard']);
    act(() => view.getByRole('button').click());
    expect(api!.tabs[0]?.title).toBe('Renamed');
    act(() => api?.close('dashboard', true));
    expect(api!.dirtyIds).toEqual([]);
  });

  it('fails outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useWorkspace())).toThrow('useWorkspace outside WorkspaceProvider');
  });
});
