import { QueryClient } from '@tanstack/react-query';
import { act, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useLayoutEffect, type ComponentType } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, sessionBody } from '../../../test/fake-server';
import { setBeforeLeave } from '../../core/bridge';
import { useList } from '../../core/data';
import { MODULE_INFO, canOpen, type ModuleDescriptor } from '../../core/modules';
import { AuthProvider, setReloadAtFirstRoute, useAuth } from '../../core/session';
import { CompatContext, NATIVE_COMPAT, useMenuAction, type CompatValue, type MenuNode } from '../../core/shell';
import { WorkspaceProvider, setWindowLayout, useDirty, useTab } from '../../core/workspace';
import { useShortcut, useShortcutApi } from '../../kit';
import { AppProviders } from '../AppProviders';
import { AppShell } from './AppShell';

// A loaded machine runs the whole suite in parallel; give lazy screens room to arrive.
configure({ asyncUtilTimeout: 5000 });

/** Each test's screens: a module key to a component; others show their title and params. */
let screens: Record<string, ComponentType> = {};
function Default() {
  const { moduleKey, params, nonce } = useTab();
  return <p>{`${moduleKey} ${JSON.stringify(params)} #${nonce}`}</p>;
}
const MODULES: Record<string, ModuleDescriptor> = Object.fromEntries(
  MODULE_INFO.map((m) => [
    m.key,
    {
      ...m,
      component: function Screen() {
        const Own = screens[m.key] ?? Default;
        return <Own />;
      },
    },
  ]),
);

let run: ((node: MenuNode) => void) | null = null;
let trigger: ((action: string) => boolean) | null = null;
function Probe() {
  run = useMenuAction();
  trigger = useShortcutApi().trigger;
  return null;
}

let compat: CompatValue = NATIVE_COMPAT;
let calculators: number[] = [];

function Shop() {
  const { session, can } = useAuth();
  if (!session) return null;
  return (
    <CompatContext.Provider value={compat}>
      <WorkspaceProvider modules={MODULES} initial="dashboard" canOpen={(m) => canOpen(m, can)}>
        <AppShell slots={{ dialogs: <Probe />, onCalculator: () => calculators.push(1) }} />
      </WorkspaceProvider>
    </CompatContext.Provider>
  );
}

async function signedIn(permissions: string[], extra: Record<string, unknown> = {}, routes: Parameters<typeof fakeServer>[0] = {}) {
  const server = fakeServer({
    ...routes,
    'GET /auth/me': { data: sessionBody({ permissions, ...extra }) },
    'POST /auth/logout': { data: {} },
  });
  localStorage.setItem('qv.token', 'tok');
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  // The session arrives inside act, so the shell's effects (its key registrations among them)
  // have run before a test presses anything.
  const shown = () => document.querySelector('[aria-label="User menu"]') !== null;
  let view: ReturnType<typeof render> | undefined;
  await act(async () => {
    view = render(
      <AppProviders client={client}>
        <AuthProvider>
          <Shop />
        </AuthProvider>
      </AppProviders>,
    );
    for (let turn = 0; turn < 500 && !shown(); turn += 1) await new Promise((resolve) => setTimeout(resolve, 2));
  });
  expect(shown()).toBe(true);
  return { server, client, view: view as ReturnType<typeof render> };
}

const tabs = () => within(screen.getByRole('tablist', { name: 'Open screens' })).getAllByRole('tab');
const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key: k, ...init });

beforeEach(() => {
  localStorage.clear();
  screens = {};
  run = null;
  compat = NATIVE_COMPAT;
  calculators = [];
  setWindowLayout('tabs');
});
afterEach(() => {
  setBeforeLeave(null);
  vi.useRealTimers();
});

describe('shop shell', () => {
  it('opens screens from the sidebar, keys and the "+" menu, and closes them', async () => {
    await signedIn(['*']);
    expect(tabs().map((t) => t.textContent)).toEqual(['Dashboard']);
    fireEvent.click(screen.getByRole('button', { name: 'Inventory' }));
    fireEvent.click(screen.getByRole('button', { name: 'Stock' }));
    key('F5');
    fireEvent.click(screen.getByRole('button', { name: 'Open new tab' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Sales Entry' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open new tab' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Sales Entry' }));
    expect(tabs().map((t) => t.textContent)).toEqual(['Dashboard', 'Stock', 'Ledger', 'Sales Entry', 'Sales Entry 2']);
    fireEvent.click(tabs()[1]!);
    expect(tabs()[1]).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(screen.getByRole('button', { name: 'Close Stock' }));
    fireEvent(tabs()[0]!, new MouseEvent('auxclick', { bubbles: true, button: 1 }));
    expect(tabs().map((t) => t.textContent)).toEqual(['Ledger', 'Sales Entry', 'Sales Entry 2']);
  });

  it('F3 opens a new item each time, raising the nonce; Ctrl+Shift+P opens printer settings', async () => {
    await signedIn(['*']);
    key('F3');
    expect(await screen.findByText('items {"mode":"new"} #0')).toBeInTheDocument();
    key('F3');
    expect(await screen.findByText('items {"mode":"new"} #1')).toBeInTheDocument();
    key('P', { ctrlKey: true, shiftKey: true });
    expect(await screen.findByText('settings {"section":"printer"} #0')).toBeInTheDocument();
  });

  it("a tab's own handler beats the page-wide one", async () => {
    const hits: string[] = [];
    screens.dashboard = function Own() {
      useShortcut('ledger', () => hits.push('dashboard'));
      return null;
    };
    await signedIn(['*']);
    key('F5');
    expect(hits).toEqual(['dashboard']);
    expect(tabs()).toHaveLength(1);
  });

  it('hides New Item without masters.view and shows the key hint with it', async () => {
    await signedIn(['dashboard.view', 'accounts.view']);
    const top = within(screen.getByRole('navigation', { name: 'Top menu' }));
    expect(top.getAllByRole('button').map((b) => b.textContent)).toEqual(['Home', 'Ledger (F5)']);
  });

  it('runs a node by its action only, "do:" after 30 ms in the active tab, nothing when unhandled', async () => {
    const held: number[] = [];
    screens['sales-entry'] = function Bill() {
      useShortcut('hold', () => held.push(1));
      return null;
    };
    await signedIn(['*']);
    vi.useFakeTimers();
    act(() => run?.({ key: 'a', label: 'Hold', action: 'do:hold', module: 'ledger' }));
    act(() => vi.advanceTimersByTime(30));
    expect(held).toEqual([]);
    expect(tabs()).toHaveLength(1);
    act(() => run?.({ key: 'b', label: 'Sale', module: 'sales-entry' }));
    act(() => run?.({ key: 'c', label: 'Hold', action: 'do:hold' }));
    act(() => vi.advanceTimersByTime(29));
    expect(held).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(held).toEqual([1]);
  });

  it('"refresh" refetches the queries in use, "calculator" opens it, "window:vertical" tiles only with two tabs', async () => {
    let n = 0;
    screens.dashboard = function Live() {
      const q = useList<{ n: number }>('/dashboard');
      return <p>{`count ${q.data?.n ?? '-'}`}</p>;
    };
    await signedIn(['*'], {}, { 'GET /dashboard': () => ({ data: { n: ++n } }) });
    expect(await screen.findByText('count 1')).toBeInTheDocument();
    act(() => run?.({ key: 'r', label: 'Refresh', action: 'refresh' }));
    expect(await screen.findByText('count 2')).toBeInTheDocument();
    act(() => run?.({ key: 'k', label: 'Calculator', action: 'calculator' }));
    expect(calculators).toEqual([1]);
    act(() => run?.({ key: 'w', label: 'Tile', action: 'window:vertical' }));
    expect(document.querySelector('.ws-tile')).toBeNull();
    key('F6');
    await waitFor(() => expect(document.querySelectorAll('.ws-tile')).toHaveLength(2));
    fireEvent.click(screen.getByRole('button', { name: 'Single window' }));
    expect(document.querySelector('.ws-tile')).toBeNull();
    expect(screen.getByText('count 2')).toBeInTheDocument();
  });

  it('"quit" signs out through the leave step', async () => {
    const { server } = await signedIn(['*']);
    const leave = vi.fn(async () => false);
    setBeforeLeave(leave);
    await act(async () => run?.({ key: 'q', label: 'Quit', action: 'quit' }));
    expect(leave).toHaveBeenCalledWith('logout');
    expect(server.callsTo('POST /auth/logout')).toHaveLength(0);
    leave.mockResolvedValue(true);
    await act(async () => run?.({ key: 'q', label: 'Quit', action: 'quit' }));
    expect(server.callsTo('POST /auth/logout')).toHaveLength(1);
    expect(localStorage.getItem('qv.token')).toBeNull();
  });

  it('the user menu shows initials, switches branch and keeps the tabs', async () => {
    const { server } = await signedIn(['*'], {
      user: { id: 1, name: '' },
      branches: [
        { id: 3, name: 'Main', code: 'M' },
        { id: 4, name: 'Annexe', code: 'A' },
      ],
    });
    key('F6');
    const chip = screen.getByRole('button', { name: 'User menu' });
    expect(chip).toHaveTextContent('?');
    server.routes['GET /auth/me'] = (call) => ({
      data: sessionBody({ permissions: ['*'], branch: { id: Number(call.headers.get('X-Branch-Id')), name: 'Annexe' } }),
    });
    fireEvent.click(chip);
    fireEvent.click(screen.getByRole('menuitem', { name: /Annexe/ }));
    await waitFor(() => expect(screen.getByTestId('current-branch')).toHaveTextContent('Annexe'));
    expect(server.callsTo('GET /auth/me').at(-1)?.headers.get('X-Branch-Id')).toBe('4');
    expect(tabs().map((t) => t.textContent)).toEqual(['Dashboard', 'Stock']);
  });

  it('"Return to Super Admin" returns even when the leave step keeps the shop session', async () => {
    localStorage.setItem('qv.token.super', 'staff');
    localStorage.setItem('qv.impersonating', 'Stored Name');
    const reload = vi.fn();
    setReloadAtFirstRoute(reload);
    await signedIn(['*']);
    expect(screen.getByRole('alert')).toHaveTextContent('Logged in as Demo Pharmacy by Super Admin - every action is audited.');
    setBeforeLeave(async () => false);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Return to Super Admin/ })));
    expect(reload).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('qv.token')).toBe('staff');
  });

  it('a crashing screen shows "This screen crashed." in its own tab only', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    screens.stock = function Broken() {
      throw new Error('boom');
    };
    await signedIn(['*']);
    key('F6');
    const stock = await waitFor(() => {
      const panel = document.querySelector<HTMLElement>('[role="tabpanel"][aria-label="Stock"]');
      expect(panel).not.toBeNull();
      return panel as HTMLElement;
    });
    expect(within(stock).getByText('This screen crashed.')).toBeInTheDocument();
    fireEvent.click(tabs()[0]!);
    expect(screen.getByText('dashboard {} #0')).toBeVisible();
  });

  it('shows "No tabs open." after the last close, and keeps a screen mounted while hidden', async () => {
    let mounts = 0;
    screens.dashboard = function Counted() {
      useLayoutEffect(() => {
        mounts += 1;
      }, []);
      return null;
    };
    await signedIn(['*']);
    key('F6');
    fireEvent.click(tabs()[0]!);
    expect(mounts).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Close Dashboard' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close Stock' }));
    expect(screen.getByText('No tabs open.')).toBeInTheDocument();
  });
});

describe('menu styles and the sidebar', () => {
  it('the easy style shows the side tree; the switch flips the style; the collapsed state is stored', async () => {
    const styles: string[] = [];
    compat = {
      ...NATIVE_COMPAT,
      menuStyle: 'easy',
      setMenuStyle: (style) => styles.push(style),
      sideMenu: [
        { key: 'daily', label: 'Daily work', children: [{ key: 'bill', label: 'Billing', module: 'sales-entry', shortcut: 'F2' }] },
        { key: 'acc', label: 'Accounts', children: [{ key: 'led', label: 'Ledger', module: 'ledger' }] },
      ],
    };
    await signedIn(['sales.create']);
    const tree = within(screen.getByRole('navigation', { name: 'Side menu' }));
    expect(tree.getAllByRole('button').map((b) => b.textContent)).toEqual(['Daily work', 'BillingF2']);
    fireEvent.click(tree.getByRole('button', { name: 'BillingF2' }));
    expect(tabs().map((t) => t.textContent)).toEqual(['Sales Entry']);
    expect(tree.getByRole('button', { name: 'BillingF2' })).toHaveClass('nav-active');
    fireEvent.click(screen.getByRole('button', { name: 'Show full menu' }));
    expect(styles).toEqual(['full']);
    fireEvent.click(screen.getByRole('button', { name: 'Toggle sidebar' }));
    expect(localStorage.getItem('qv.sidebar')).toBe('1');
    expect(screen.queryByRole('navigation', { name: 'Side menu' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Show full menu' })).toBeNull();
  });
});

describe('profile menu actions', () => {
  it('open their module when allowed, and otherwise let the key pass', async () => {
    compat = {
      ...NATIVE_COMPAT,
      menuActions: [
        { id: 'open:voucher-entry:receipt', module: 'voucher-entry', params: { type: 'receipt' } },
        { id: 'open:sales-entry', module: 'sales-entry' },
      ],
    };
    await signedIn(['dashboard.view', 'sales.create']);
    let handled: boolean | undefined;
    act(() => {
      handled = trigger?.('open:voucher-entry:receipt');
    });
    expect(handled).toBe(false);
    act(() => {
      handled = trigger?.('open:sales-entry');
    });
    expect(handled).toBe(true);
    expect(tabs().map((t) => t.textContent)).toEqual(['Dashboard', 'Sales Entry']);
  });
});

describe('mobile layout', () => {
  beforeEach(() => {
    Object.defineProperty(window, 'matchMedia', {
      configurable: true,
      value: (query: string) => ({ matches: true, media: query, addEventListener: () => {}, removeEventListener: () => {} }),
    });
  });
  afterEach(() => {
    Reflect.deleteProperty(window, 'matchMedia');
    vi.restoreAllMocks();
  });

  it('Back asks while dirty, closes the tab and returns to the dashboard', async () => {
    screens.stock = function Dirty() {
      useDirty(true);
      return null;
    };
    await signedIn(['*']);
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    const drawer = within(screen.getByRole('navigation', { name: 'Main menu' }));
    fireEvent.click(drawer.getByRole('button', { name: 'Inventory' }));
    fireEvent.click(drawer.getByRole('button', { name: 'Stock' }));
    expect(screen.queryByRole('button', { name: 'Close menu' })).toBeNull();
    expect(screen.getByRole('heading', { name: 'Stock' })).toBeInTheDocument();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(confirm).toHaveBeenLastCalledWith('This screen has unsaved changes. Close it and discard them?');
    expect(screen.getByRole('heading', { name: 'Stock' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(confirm).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('button', { name: 'Open menu' })).toBeInTheDocument();
  });
});
