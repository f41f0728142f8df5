import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEffect, useState, type ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { AuthProvider, useAuth, type Session } from '../../core/session';
import { KitProviders } from '../../kit';
import Environment from './Environment';
import Health from './Health';
import SystemUpdate from './SystemUpdate';
import Logs from './logs/Logs';
import { backupTone, diskTone, environmentTone } from './health';
import { eventTone } from './logs/events';

function WithStaff({ abilities, children }: { abilities: string[] | undefined; children?: ReactNode }) {
  const { session, setSession } = useAuth();
  useEffect(() => {
    setSession({
      user: { id: 1, name: 'Platform Owner', email: 'owner@example.com', is_super_admin: true, preferences: {} },
      permissions: [],
      platform_abilities: abilities,
    } as unknown as Session);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setSession]);
  return session ? <>{children}</> : null;
}

function Staff({ abilities = ['*'], children }: { abilities?: string[]; children?: ReactNode }) {
  const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false } } }));
  return (
    <QueryClientProvider client={client}>
      <KitProviders>
        <AuthProvider>
          <WithStaff abilities={abilities}>{children}</WithStaff>
        </AuthProvider>
      </KitProviders>
    </QueryClientProvider>
  );
}

describe('health tones', () => {
  it.each([
    [{ debug: true, environment: 'production' }, 'bad', 'APP_DEBUG is ON in production - turn it off!'],
    [{ debug: true, environment: 'local' }, 'warn', 'Debug mode on'],
    [{ debug: false, environment: 'production', timezone: 'Asia/Kolkata' }, 'ok', 'Debug off · Asia/Kolkata'],
  ])('environment %o is %s', (h, tone, sub) => {
    expect(environmentTone(h)).toEqual({ tone, sub });
  });

  it.each([
    [9, 100, 'bad'],
    [15, 100, 'warn'],
    [25, 100, 'ok'],
    [0, 0, 'ok'],
    ['9', '100', 'bad'],
  ])('disk %s free of %s is %s', (free_gb, total_gb, tone) => {
    expect(diskTone({ free_gb, total_gb })).toBe(tone);
  });

  it('a running backup is ok, a failed one or none bad', () => {
    expect(backupTone({ status: 'running' })).toBe('ok');
    expect(backupTone({ status: 'failed' })).toBe('bad');
    expect(backupTone(null)).toBe('bad');
  });

  it('shows a running backup as pending and offers a backup when there is none', async () => {
    const answer = (last_backup: unknown) => ({
      data: { app_version: '1.5.2', environment: 'production', debug: true, disk: { free_gb: 9, total_gb: 100 }, last_backup },
    });
    let backup: unknown = { status: 'running', type: 'database', size: 2048, created_at: '2026-12-17T10:00:00Z' };
    fakeServer({ 'GET /admin/health': () => ({ data: answer(backup) }) });
    const view = render(
      <Staff>
        <Health />
      </Staff>,
    );
    const card = (label: string) => screen.getByText(label).closest('.health-card') as HTMLElement;
    await screen.findByText('Last backup');
    expect(within(card('Last backup')).getByText('Pending')).toBeInTheDocument();
    expect(card('Last backup').className).toBe('card health-card');
    expect(card('Environment').className).toContain('bad');
    expect(within(card('Environment')).getByText('APP_DEBUG is ON in production - turn it off!')).toBeInTheDocument();
    expect(card('Disk').className).toContain('bad');
    view.unmount();

    backup = null;
    render(
      <Staff>
        <Health />
      </Staff>,
    );
    await screen.findByText('None');
    expect(card('Last backup').className).toContain('bad');
    expect(within(card('Last backup')).getByRole('button', { name: 'Run a backup' })).toBeInTheDocument();
  });
});

describe('environment editor', () => {
  const settings = [
    { key: 'APP_NAME', value: 'Quillmere', secret: false, locked: false },
    { key: 'APP_KEY', value: '•••••••• (set)', secret: true, locked: true },
    { key: 'MAIL_PASSWORD', value: '•••••••• (set)', secret: true, locked: false },
    { key: 'MAIL_MAILER', value: 'log', secret: false, locked: false },
  ];

  it('sends only what was typed: an untouched secret sends nothing', async () => {
    const server = fakeServer({
      'GET /admin/env': { data: { data: settings, writable: true } },
      'PUT /admin/env': { data: { message: '1 setting saved.' } },
    });
    render(
      <Staff>
        <Environment />
      </Staff>,
    );
    const secret = (await screen.findByLabelText('MAIL_PASSWORD')) as HTMLInputElement;
    expect(secret.type).toBe('password');
    expect(secret.value).toBe('');
    expect(secret.placeholder).toBe('•••••••• (set)');
    expect(screen.getByText('set - cannot be changed here')).toBeInTheDocument();
    const save = screen.getByRole('button', { name: /Save/ });
    expect(save).toBeDisabled();
    fireEvent.change(screen.getByLabelText('APP_NAME'), { target: { value: 'Quillmere Cloud' } });
    fireEvent.click(save);
    fireEvent.click(await screen.findByRole('button', { name: /OK|Yes|Confirm/ }));
    await screen.findByText('1 setting saved.');
    const put = server.calls.find((c) => c.method === 'PUT');
    expect(put?.body).toEqual({ changes: { APP_NAME: 'Quillmere Cloud' } });
  });

  it('adds a name typed in lower case with blanks as capitals above the filtered rows', async () => {
    fakeServer({ 'GET /admin/env': { data: { data: settings, writable: true } } });
    render(
      <Staff>
        <Environment />
      </Staff>,
    );
    await screen.findByLabelText('APP_NAME');
    fireEvent.change(screen.getByLabelText('Filter settings'), { target: { value: 'mailer' } });
    fireEvent.click(screen.getByRole('button', { name: /Add setting/ }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByRole('textbox'), { target: { value: ' mail_from ' } });
    fireEvent.submit(within(dialog).getByRole('textbox').closest('form') as HTMLFormElement);
    await screen.findByText('MAIL_FROM');
    const names = screen.getAllByRole('row').slice(1).map((r) => r.querySelector('td')?.textContent);
    expect(names).toEqual(['MAIL_FROM', 'MAIL_MAILER']);
    expect(screen.getByRole('button', { name: /Save/ })).toBeEnabled();
  });
});

describe('system update', () => {
  const state = (requested: unknown) => ({
    data: { version: '1.5.2', status: { current: '1.5.2', state: 'up_to_date' }, requested, cron_installed: true, log: [] },
  });

  it('"Update now" needs "*" itself', async () => {
    fakeServer({ 'GET /admin/system-update': { data: state(null) } });
    render(
      <Staff abilities={['system-update.manage', 'system-update.view']}>
        <SystemUpdate />
      </Staff>,
    );
    await screen.findByText('Installed version');
    expect(screen.queryByRole('button', { name: /Update now/ })).toBeNull();
  });

  it('is disabled while an update is queued', async () => {
    fakeServer({
      'GET /admin/system-update': { data: state({ requested_by: 'Platform Owner', requested_at: '2026-12-17T10:00:00Z' }) },
    });
    render(
      <Staff>
        <SystemUpdate />
      </Staff>,
    );
    await screen.findByText(/by Platform Owner at/);
    expect(screen.getByRole('button', { name: /Update now/ })).toBeDisabled();
  });

  it('queues an update when none is', async () => {
    let requested: unknown = null;
    fakeServer({
      'GET /admin/system-update': () => ({ data: state(requested) }),
      'POST /admin/system-update': () => {
        requested = { requested_by: 'Platform Owner', requested_at: '2026-12-17T10:00:00Z' };
        return { data: { message: 'Update queued.' } };
      },
    });
    render(
      <Staff>
        <SystemUpdate />
      </Staff>,
    );
    const button = await screen.findByRole('button', { name: /Update now/ });
    await waitFor(() => expect(button).toBeEnabled());
    fireEvent.click(button);
    await screen.findByText('Update queued');
    await waitFor(() => expect(screen.getByRole('button', { name: /Update now/ })).toBeDisabled());
  });
});

describe('audit event badge', () => {
  it.each([
    ['company_suspended', 'red'],
    ['purged', 'red'],
    ['deleted', 'red'],
    ['impersonation', 'orange'],
    ['updated', 'blue'],
    ['soft_deleted', 'blue'],
  ])('%s is %s', (event, tone) => {
    expect(eventTone(event)).toBe(tone);
  });
});

describe('logs', () => {
  it('asks for platform entries first, sends the event trimmed, and starts a new tab without filters', async () => {
    const entry = { id: 9, created_at: '2026-12-17T10:00:00Z', event: 'impersonation', user: { name: 'Platform Owner', email: 'o@x' } };
    const server = fakeServer({
      'GET /admin/audit-logs': { data: { data: [entry], total: 1, last_page: 1 } },
      'GET /admin/login-logs': { data: { data: [], total: 0, last_page: 1 } },
    });
    render(
      <Staff>
        <Logs />
      </Staff>,
    );
    const badge = await screen.findByText('impersonation');
    expect(badge.className).toContain('badge-orange');
    fireEvent.change(screen.getByLabelText('Event'), { target: { value: '  updated ' } });
    await waitFor(() =>
      expect(server.calls.at(-1)?.params).toMatchObject({ platform: 1, event: 'updated', page: 1 }),
    );
    fireEvent.click(screen.getByRole('tab', { name: 'All audit logs' }));
    await waitFor(() => expect(server.calls.at(-1)?.params).not.toHaveProperty('platform'));
    expect(server.calls.at(-1)?.params).not.toHaveProperty('event');
    expect((screen.getByLabelText('Event') as HTMLInputElement).value).toBe('');
    fireEvent.click(screen.getByRole('tab', { name: 'Login logs' }));
    fireEvent.click(await screen.findByLabelText('Failed only'));
    await waitFor(() => expect(server.calls.at(-1)).toMatchObject({ url: '/admin/login-logs', params: { failed: 1 } }));
  });
});
