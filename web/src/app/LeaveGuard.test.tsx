import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, sessionBody, type Route } from '../../test/fake-server';
import { runBeforeLeave } from '../core/bridge';
import { useAuth } from '../core/session';
import { AuthProvider } from '../core/session';
import { KitProviders } from '../kit';
import { LEAVE_BACKUP_KEY, LeaveGuard } from './LeaveGuard';

const ADMIN = ['settings.manage'];
const CLOUD_ON = { 'GET /cloud-backup/settings': { data: { data: { cloud_enabled: true, drive_enabled: false, drive_connected: false } } } };
const BACKED_UP = { 'POST /cloud-backup/run': { data: { data: { drive_status: 'skipped', cloud_status: 'done' } } } };

function Guard() {
  const { session } = useAuth();
  return session ? (
    <>
      <LeaveGuard />
      <span data-testid="ready" />
    </>
  ) : null;
}

async function mount(session: Record<string, unknown>, routes: Record<string, Route>) {
  localStorage.setItem('qv.token', 'tok');
  const server = fakeServer({ 'GET /auth/me': { data: sessionBody(session) }, ...routes });
  const view = render(
    <QueryClientProvider client={new QueryClient()}>
      <AuthProvider>
        <KitProviders>
          <Guard />
        </KitProviders>
      </AuthProvider>
    </QueryClientProvider>,
  );
  await screen.findByTestId('ready');
  // Let the guard's effects install the hook before the test leaves.
  await act(async () => {});
  return { server, view };
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ shouldAdvanceTime: true });
});

afterEach(() => {
  vi.useRealTimers();
  delete window.qvHost;
});

describe('the before-leave hook', () => {
  const skipped: Array<[string, Record<string, unknown>, Record<string, Route>, number]> = [
    ['without a backup or settings right', { permissions: ['sales.view'] }, CLOUD_ON, 0],
    ['with backup_before_exit off', { permissions: ADMIN, company: { id: 1, name: 'Demo', settings: { backup_before_exit: false } } }, CLOUD_ON, 0],
    [
      'with a drive enabled but not connected and no cloud',
      { permissions: ['backup.manage'] },
      { 'GET /cloud-backup/settings': { data: { data: { cloud_enabled: false, drive_enabled: true, drive_connected: false } } } },
      1,
    ],
    ['when the settings cannot be read', { permissions: ADMIN }, { 'GET /cloud-backup/settings': 'no-answer' }, 1],
  ];
  it.each(skipped)('leaves without a backup %s', async (_name, session, routes, settingsCalls) => {
    const { server } = await mount(session, { ...routes, ...BACKED_UP });
    for (const kind of ['logout', 'exit'] as const) await expect(runBeforeLeave(kind)).resolves.toBe(true);
    expect(server.callsTo('GET /cloud-backup/settings')).toHaveLength(settingsCalls * 2);
    expect(server.callsTo('POST /cloud-backup/run')).toHaveLength(0);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('backs up with an absent setting, shows the finish for 900 ms, and skips a sign-out within the hour but not an exit', async () => {
    const { server } = await mount({ permissions: ADMIN }, { ...CLOUD_ON, ...BACKED_UP });
    const leaving = runBeforeLeave('logout');
    expect(await screen.findByText('Backup finished.')).toBeInTheDocument();
    expect(screen.getByText('Signing out')).toBeInTheDocument();
    expect(screen.getByText('Please wait…')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(900));
    await expect(leaving).resolves.toBe(true);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(Number(localStorage.getItem(LEAVE_BACKUP_KEY))).toBeGreaterThan(0);
    expect(server.callsTo('POST /cloud-backup/run')[0].body).toBeUndefined();

    vi.setSystemTime(Date.now() + 30 * 60_000);
    await expect(runBeforeLeave('logout')).resolves.toBe(true);
    expect(server.callsTo('POST /cloud-backup/run')).toHaveLength(1);
    const exiting = runBeforeLeave('exit');
    expect(await screen.findByText('Closing Quillmere')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(900));
    await expect(exiting).resolves.toBe(true);
    expect(server.callsTo('POST /cloud-backup/run')).toHaveLength(2);
  });

  it('asks after a failed backup: Stay answers false, the primary button true, closing the dialog false', async () => {
    await mount({ permissions: ADMIN }, { ...CLOUD_ON, 'POST /cloud-backup/run': { data: { data: { drive_status: 'skipped', cloud_status: 'failed' } } } });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const text = 'Backup could not finish: unknown error. It is marked PENDING and will run again when the internet is back.';

    let leaving = runBeforeLeave('exit');
    expect(await screen.findByText(text)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Stay' }));
    await expect(leaving).resolves.toBe(false);

    leaving = runBeforeLeave('exit');
    await user.click(await screen.findByRole('button', { name: 'Exit anyway' }));
    await expect(leaving).resolves.toBe(true);

    leaving = runBeforeLeave('logout');
    await screen.findByRole('button', { name: 'Sign out anyway' });
    await user.click(screen.getByRole('button', { name: 'Close (Esc)' }));
    await expect(leaving).resolves.toBe(false);
    expect(localStorage.getItem(LEAVE_BACKUP_KEY)).toBeNull();
  });

  it('names the drive error first, and a failed request with its error text', async () => {
    const { server } = await mount({ permissions: ADMIN }, {
      ...CLOUD_ON,
      'POST /cloud-backup/run': { data: { data: { drive_status: 'failed', cloud_status: 'failed', drive_error: 'Drive full', cloud_error: 'Offline' } } },
    });
    void runBeforeLeave('logout');
    expect(await screen.findByText(/^Backup could not finish: Drive full\. It is marked PENDING/)).toBeInTheDocument();
    await userEvent.setup({ advanceTimers: vi.advanceTimersByTime }).click(screen.getByRole('button', { name: 'Stay' }));

    server.routes['POST /cloud-backup/run'] = { status: 500, data: { message: 'Disk is read-only' } };
    void runBeforeLeave('logout');
    expect(await screen.findByText('Backup could not run: Disk is read-only. It is marked PENDING.')).toBeInTheDocument();
  });
});

describe('the close request', () => {
  function fakeHost() {
    const listeners = new Map<string, (payload: unknown) => void>();
    const off = vi.fn();
    const invoke = vi.fn().mockResolvedValue(null);
    window.qvHost = {
      invoke,
      event: {
        listen: (name, callback) => {
          listeners.set(name, callback);
          return Promise.resolve(off);
        },
      },
    };
    return { emit: (name: string) => act(() => listeners.get(name)?.(null)), listeners, invoke, off };
  }

  it('backs up, then exits exactly once; a second request during the backup posts nothing', async () => {
    const host = fakeHost();
    let finish: () => void = () => {};
    const { server, view } = await mount({ permissions: ADMIN }, {
      ...CLOUD_ON,
      'POST /cloud-backup/run': () =>
        new Promise((resolve) => (finish = () => resolve({ data: { data: { drive_status: 'skipped', cloud_status: 'done' } } }))),
    });
    await waitFor(() => expect(host.listeners.has('qv-close-requested')).toBe(true));
    await host.emit('qv-close-requested');
    expect(await screen.findByText('Taking a backup before closing…')).toBeInTheDocument();
    expect(screen.getByText('Please wait - closing again exits without waiting.')).toBeInTheDocument();
    await host.emit('qv-close-requested');
    await act(async () => finish());
    await screen.findByText('Backup finished.');
    await act(() => vi.advanceTimersByTimeAsync(900));
    await waitFor(() => expect(host.invoke).toHaveBeenCalledWith('app_exit'));
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(server.callsTo('POST /cloud-backup/run')).toHaveLength(1);
    view.unmount();
    await waitFor(() => expect(host.off).toHaveBeenCalledOnce());
  });

  it('stays open when the user chooses to stay', async () => {
    const host = fakeHost();
    await mount({ permissions: ADMIN }, { ...CLOUD_ON, 'POST /cloud-backup/run': 'no-answer' });
    await waitFor(() => expect(host.listeners.has('qv-close-requested')).toBe(true));
    await host.emit('qv-close-requested');
    await userEvent.setup({ advanceTimers: vi.advanceTimersByTime }).click(await screen.findByRole('button', { name: 'Stay' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(host.invoke).not.toHaveBeenCalled();
  });
});
