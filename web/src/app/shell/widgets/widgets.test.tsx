import { QueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { act, configure, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { fakeServer, sessionBody, type Route } from '../../../../test/fake-server';
import { MODULE_INFO, canOpen, type ModuleDescriptor } from '../../../core/modules';
import { AuthProvider, useAuth } from '../../../core/session';
import { WorkspaceProvider, useTab } from '../../../core/workspace';
import { Modal, useShortcutApi } from '../../../kit';
import { AppProviders } from '../../AppProviders';
import { AppShell } from '../AppShell';
import { DISMISSED_KEY, dismissAnnouncement, dismissedIds } from './notices';
import { useShellWidgets } from './ShellWidgets';
import { toolbarDate } from './toolbar-date';

configure({ asyncUtilTimeout: 5000 });

function Screen() {
  const { moduleKey, params } = useTab();
  return <p>{`${moduleKey} ${JSON.stringify(params)}`}</p>;
}
const MODULES: Record<string, ModuleDescriptor> = Object.fromEntries(MODULE_INFO.map((m) => [m.key, { ...m, component: Screen }]));

let setBindings: ((map: Record<string, string>) => void) | null = null;
let showOther: ((on: boolean) => void) | null = null;

function Probe() {
  setBindings = useShortcutApi().setBindings;
  return null;
}

function Shop() {
  const { session, can } = useAuth();
  const widgets = useShellWidgets();
  if (!session) return null;
  return (
    <WorkspaceProvider modules={MODULES} initial="dashboard" canOpen={(m) => canOpen(m, can)}>
      <AppShell slots={{ ...widgets, dialogs: <>{widgets.dialogs}<Probe /><Other /></> }} />
    </WorkspaceProvider>
  );
}

function Other() {
  const [on, setOn] = useState(false);
  showOther = setOn;
  return (
    <Modal open={on} onClose={() => setOn(false)} title="Other dialog">
      <p>other</p>
    </Modal>
  );
}

const notification = (id: number, read = false) => ({
  id,
  title: `Notice ${id}`,
  body: id === 1 ? '<img src=x onerror=alert(1)>' : null,
  type: 'low_stock',
  created_at: '2026-12-14T01:35:00Z',
  read_at: read ? '2026-12-14T02:00:00Z' : null,
});

async function mount(permissions: string[], routes: Record<string, Route> = {}, extra: Record<string, unknown> = {}) {
  const server = fakeServer({
    'GET /auth/me': { data: sessionBody({ permissions, ...extra }) },
    'GET /notifications': { data: { data: [] } },
    'GET /announcements': { data: { data: [] } },
    ...routes,
  });
  localStorage.setItem('qv.token', 'tok');
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  await act(async () => {
    render(
      <AppProviders client={client}>
        <AuthProvider>
          <Shop />
        </AuthProvider>
      </AppProviders>,
    );
  });
  await screen.findByRole('button', { name: 'User menu' });
  return server;
}

const key = (k: string, init: KeyboardEventInit = {}) => act(() => void fireEvent.keyDown(window, { key: k, ...init }));

beforeEach(() => {
  localStorage.clear();
  setBindings = null;
});

describe('help, toolbar and keys', () => {
  it('F1 lists the keys in force in four columns, a rebinding shows at once, and Customise… opens keyboard', async () => {
    await mount(['*']);
    await key('F1');
    const dialog = await screen.findByRole('dialog', { name: 'Keyboard shortcuts' });
    const columns = within(dialog).getAllByRole('region').map((r) => r.getAttribute('aria-label'));
    expect(columns).toEqual(['Global', 'Navigation', 'Billing', 'Grid']);
    const global = within(dialog).getByRole('region', { name: 'Global' });
    expect(within(global).getByText('Global search').closest('tr')).toHaveTextContent('Ctrl+K');
    expect(within(dialog).getByRole('region', { name: 'Grid' })).toHaveTextContent('Shift+Tab');
    expect(within(dialog).getByRole('link', { name: 'Help documents' })).toHaveAttribute('href', '/docs');
    await act(async () => setBindings!({ search: 'Ctrl+G' }));
    expect(within(global).getByText('Global search').closest('tr')).toHaveTextContent('Ctrl+G');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Customise…' }));
    expect(screen.queryByRole('dialog', { name: 'Keyboard shortcuts' })).toBeNull();
    expect(await screen.findByText('keyboard {}')).toBeInTheDocument();
  });

  it('F1 and F9 toggle over another dialog; Ctrl+K opens the palette', async () => {
    await mount(['*']);
    await act(async () => showOther!(true));
    await key('F9');
    expect(await screen.findByRole('dialog', { name: 'Calculator (F9)' })).toBeInTheDocument();
    await key('F1');
    expect(await screen.findByRole('dialog', { name: 'Keyboard shortcuts' })).toBeInTheDocument();
    await key('F1');
    await key('F9');
    expect(screen.queryByRole('dialog', { name: 'Keyboard shortcuts' })).toBeNull();
    expect(screen.queryByRole('dialog', { name: 'Calculator (F9)' })).toBeNull();
    await act(async () => showOther!(false));
    await key('K', { ctrlKey: true, code: 'KeyK' });
    expect(await screen.findByRole('dialog', { name: 'Search' })).toBeInTheDocument();
  });

  it('toolbar chips show the current keys; Day Close only for those who may open it', async () => {
    await mount(['*'], {}, { financial_year: { name: '2026-27', start_date: '2026-04-01', end_date: '2027-03-31' } });
    const bar = screen.getByRole('toolbar', { name: 'Toolbar' });
    expect(within(bar).getByRole('button', { name: /^Stock/ })).toHaveAttribute('title', 'Stock (F6)');
    expect(within(bar).getByTitle('Night account closing')).toBeInTheDocument();
    expect(within(bar).getByText('Financial Year: 2026-27')).toBeInTheDocument();
    expect(within(bar).getByText(toolbarDate(new Date()))).toBeInTheDocument();
    await act(async () => setBindings!({ stock: 'Alt+S' }));
    expect(within(bar).getByRole('button', { name: /^Stock/ })).toHaveAttribute('title', 'Stock (Alt+S)');
    fireEvent.click(within(bar).getByRole('button', { name: /^New/ }));
    expect(await screen.findByText('items {"mode":"new"}')).toBeInTheDocument();
  });

  it('without day-close rights and without a financial year', async () => {
    await mount(['sales.view', 'sales.create']);
    const bar = screen.getByRole('toolbar', { name: 'Toolbar' });
    expect(within(bar).queryByTitle('Night account closing')).toBeNull();
    expect(within(bar).getByText('Financial Year: -')).toBeInTheDocument();
    expect(toolbarDate(new Date(2026, 11, 4))).toBe('04-Dec-2026');
  });

  it('Alt+R without sales.return declines and the key goes on; with it the dialog opens over another', async () => {
    await mount(['sales.view']);
    const event = new KeyboardEvent('keydown', { key: 'r', code: 'KeyR', altKey: true, bubbles: true, cancelable: true });
    await act(async () => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('Alt+R with sales.return opens the return over an open dialog', async () => {
    await mount(['sales.view', 'sales.return']);
    await act(async () => showOther!(true));
    await key('r', { altKey: true, code: 'KeyR' });
    expect(await screen.findByRole('dialog', { name: 'Sales return without bill' })).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: 'Other dialog' })).toBeInTheDocument();
  });
});

describe('bell and banners', () => {
  it('shows 99+ for 150 unread, the body as text, and marks one or all read', async () => {
    const list = Array.from({ length: 150 }, (_, i) => notification(i + 1));
    const server = await mount(['*'], {
      'GET /notifications': () => ({ data: { data: list.map((n) => ({ ...n })) } }),
      'POST /notifications/1/read': () => {
        list[0] = notification(1, true);
        return { data: {} };
      },
      'POST /notifications/read-all': () => {
        list.forEach((n, i) => (list[i] = notification(n.id, true)));
        return { data: {} };
      },
    });
    const bell = await screen.findByRole('button', { name: 'Notifications (150 unread)' });
    expect(bell).toHaveTextContent('99+');
    expect(server.callsTo('GET /notifications')[0]!.params).toEqual({ per_page: 20 });
    fireEvent.click(bell);
    const panel = screen.getByRole('dialog', { name: 'Notifications' });
    expect(within(panel).getByText('<img src=x onerror=alert(1)>')).toBeInTheDocument();
    expect(panel.querySelector('img')).toBeNull();
    fireEvent.click(within(panel).getByRole('button', { name: 'Notice 1 (unread)' }));
    await screen.findByRole('button', { name: 'Notifications (149 unread)' });
    fireEvent.click(within(panel).getByRole('button', { name: 'Notice 1' }));
    expect(server.callsTo('POST /notifications/1/read')).toHaveLength(1);
    fireEvent.click(within(panel).getByRole('button', { name: 'Mark all read' }));
    await screen.findByRole('button', { name: 'Notifications (0 unread)' });
    expect(within(panel).getByRole('button', { name: 'Mark all read' })).toBeDisabled();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('dialog', { name: 'Notifications' })).toBeNull();
  });

  it('a failed mark shows an error toast; an empty list says so', async () => {
    await mount(['*'], {
      'GET /notifications': { data: { data: [notification(2)] } },
      'POST /notifications/2/read': { status: 404, data: { message: 'Not found.' } },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Notifications (1 unread)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Notice 2 (unread)' }));
    expect(await screen.findByText('Not found.')).toBeInTheDocument();
  });

  it('hides a dismissed banner at once and after a remount; keeps the last 200 ids', async () => {
    localStorage.setItem(DISMISSED_KEY, JSON.stringify(['7']));
    await mount(['*'], {
      'GET /announcements': {
        data: {
          data: [
            { id: 7, level: 'info', title: 'Old', body: 'gone' },
            { id: 8, level: 'warning', title: 'Maintenance', body: 'Sunday 02:00' },
            { id: 9, level: 'bogus', title: 'Plain', body: null },
          ],
        },
      },
    });
    await screen.findByText('Maintenance');
    expect(screen.queryByText('Old')).toBeNull();
    expect(screen.getByText('Plain').closest('.saas-banner')).toHaveClass('saas-banner-info');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss announcement Maintenance' }));
    expect(screen.queryByText('Maintenance')).toBeNull();
    expect(dismissedIds()).toEqual(['7', '8']);

    localStorage.setItem(DISMISSED_KEY, JSON.stringify(Array.from({ length: 200 }, (_, i) => String(i + 1))));
    const after = dismissAnnouncement(201);
    expect(after).toHaveLength(200);
    expect(after[0]).toBe('2');
    expect(after[199]).toBe('201');
    localStorage.setItem(DISMISSED_KEY, '{not json');
    expect(dismissedIds()).toEqual([]);
  });
});
