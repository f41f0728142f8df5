import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { KitProviders } from '../../kit';
import { AnnouncementDialog } from './AnnouncementDialog';
import Announcements from './Announcements';
import PlatformDashboard from './PlatformDashboard';
import { announcementBody, announcementForm, liveState, monthLabel, sameSettings, settingsBody, settingsForm, toLocalInput } from './platform';

function Providers({ children }: { children?: ReactNode }) {
  const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false } } }));
  return (
    <QueryClientProvider client={client}>
      <KitProviders>{children}</KitProviders>
    </QueryClientProvider>
  );
}

/** Runs the enclosing block's tests with the device (the process) in `zone`. */
function deviceZone(zone: string) {
  const before = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = before;
  });
}

describe('monthLabel', () => {
  it.each([
    ['2025-01', 'Jan 25'],
    ['2026-12-01', 'Dec 26'],
    ['2025-13', '2025-13'],
    ['Jan 2025', 'Jan 2025'],
    [null, ''],
    [undefined, ''],
  ])('%s -> %s', (value, label) => {
    expect(monthLabel(value)).toBe(label);
  });
});

describe('live state', () => {
  const now = Date.parse('2026-12-17T12:00:00Z');
  it.each([
    [{ is_active: true, starts_at: null, ends_at: null }, 'live'],
    [{ is_active: true, starts_at: '2026-12-17T12:00:00Z', ends_at: '2026-12-17T12:00:00Z' }, 'live'],
    [{ is_active: true, starts_at: '2026-12-18T00:00:00Z', ends_at: null }, 'scheduled / ended'],
    [{ is_active: true, starts_at: null, ends_at: '2026-12-17T11:59:00Z' }, 'scheduled / ended'],
    [{ is_active: false, starts_at: null, ends_at: null }, 'inactive'],
    [{ is_active: false, starts_at: '2026-12-01T00:00:00Z', ends_at: '2026-12-31T00:00:00Z' }, 'inactive'],
  ])('%o is %s', (a, state) => {
    expect(liveState(a, now)).toBe(state);
  });
});

describe('times in the device zone (Asia/Kolkata)', () => {
  deviceZone('Asia/Kolkata');

  it.each([
    ['2026-12-20T05:00:00Z', '2026-12-20T10:30'],
    ['2026-12-19T21:30:00.000000Z', '2026-12-20T03:00'],
    ['2026-12-20T10:30:00+05:30', '2026-12-20T10:30'],
    ['not a time', ''],
    [null, ''],
  ])('toLocalInput(%s) = %s', (value, text) => {
    expect(toLocalInput(value)).toBe(text);
  });

  it('an announcement saved unchanged sends the same local text', async () => {
    const server = fakeServer({ 'PUT /admin/announcements/4': { data: { message: 'Announcement saved.' } } });
    const record = { id: 4, title: 'Maintenance', body: '  ', level: 'warning', starts_at: '2026-12-20T05:00:00Z', ends_at: null, is_active: true };
    render(
      <Providers>
        <AnnouncementDialog open record={record} onClose={() => {}} />
      </Providers>,
    );
    expect((screen.getByLabelText(/Show from/) as HTMLInputElement).value).toBe('2026-12-20T10:30');
    fireEvent.click(screen.getByRole('button', { name: /Save/ }));
    await waitFor(() => expect(server.calls.some((c) => c.method === 'PUT')).toBe(true));
    expect(server.calls.find((c) => c.method === 'PUT')?.body).toEqual({
      title: 'Maintenance',
      body: null,
      level: 'warning',
      starts_at: '2026-12-20T10:30',
      ends_at: null,
      is_active: true,
    });
  });
});

describe('times in the platform zone on a device in UTC', () => {
  deviceZone('UTC');

  it.each([
    ['2030-01-05T04:30:00Z', 'Asia/Kolkata', '2030-01-05T10:00'],
    ['2030-01-04T23:00:00Z', 'Asia/Kolkata', '2030-01-05T04:30'],
    ['2030-01-05T04:30:00Z', 'Asia/Dubai', '2030-01-05T08:30'],
    ['2030-01-05T04:30:00Z', 'Not/AZone', '2030-01-05T04:30'],
    ['2030-01-05T04:30:00Z', null, '2030-01-05T04:30'],
  ])('toLocalInput(%s) in %s = %s', (value, zone, text) => {
    expect(toLocalInput(value, zone)).toBe(text);
  });

  it('an announcement saved unchanged twice sends the platform zone’s text both times', async () => {
    const record = { id: 9, title: 'Upgrade', body: null, level: 'info', starts_at: '2030-01-05T04:30:00Z', ends_at: null, is_active: true };
    const server = fakeServer({
      'GET /admin/announcements': { data: { data: [record], timezone: 'Asia/Kolkata' } },
      'PUT /admin/announcements/9': { data: { data: record } },
    });
    render(
      <Providers>
        <Announcements />
      </Providers>,
    );
    for (let round = 1; round <= 2; round += 1) {
      fireEvent.click(await screen.findByRole('button', { name: 'Edit Upgrade' }));
      expect(((await screen.findByLabelText(/Show from/)) as HTMLInputElement).value).toBe('2030-01-05T10:00');
      fireEvent.click(screen.getByRole('button', { name: /Save/ }));
      await waitFor(() => expect(server.callsTo('PUT /admin/announcements/9')).toHaveLength(round));
      await waitFor(() => expect(screen.queryByLabelText(/Show from/)).toBeNull());
    }
    expect(server.callsTo('PUT /admin/announcements/9').map((c) => (c.body as { starts_at: string }).starts_at)).toEqual([
      '2030-01-05T10:00',
      '2030-01-05T10:00',
    ]);
  });
});

describe('announcement dialog', () => {
  it('keeps "Save" disabled while the title is blanks and previews the banner', () => {
    fakeServer({});
    render(
      <Providers>
        <AnnouncementDialog open record={null} onClose={() => {}} />
      </Providers>,
    );
    fireEvent.change(screen.getByLabelText(/Title/), { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: /Save/ })).toBeDisabled();
    expect(document.querySelector('.saas-banner.saas-banner-info b')?.textContent).toBe('Title');
    expect(announcementBody({ ...announcementForm(null), title: ' T ', body: ' \n ' })).toMatchObject({ title: 'T', body: null });
  });
});

describe('platform settings form', () => {
  it('sends blanks as null and compares with its snapshot', () => {
    const loaded = settingsForm({ platform_name: 'Quillmere', support_email: 'help@example.com', support_phone: null, allow_self_signup: false });
    expect(settingsBody({ ...loaded, support_email: '  ', platform_name: ' Quillmere Cloud ' })).toEqual({
      platform_name: 'Quillmere Cloud',
      support_email: null,
      support_phone: null,
      allow_self_signup: false,
    });
    expect(sameSettings({ ...loaded, platform_name: 'Quillmere' }, loaded)).toBe(true);
    expect(sameSettings({ ...loaded, allow_self_signup: true }, loaded)).toBe(false);
  });
});

describe('platform dashboard', () => {
  it('shows figures sent as text, and only the header without cards', async () => {
    fakeServer({
      'GET /admin/dashboard': {
        data: { data: { cards: { companies: '5', users: 12, active: 4, suspended: '1', invoices_today: '12345' }, trend: [] } },
      },
    });
    const view = render(
      <Providers>
        <PlatformDashboard />
      </Providers>,
    );
    await screen.findByText('12,345');
    expect(screen.getByText('12 active users')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Suspended/ })).toHaveTextContent('1');
    view.unmount();

    fakeServer({ 'GET /admin/dashboard': { data: { data: {} } } });
    render(
      <Providers>
        <PlatformDashboard />
      </Providers>,
    );
    await screen.findByText(/updated/);
    expect(screen.queryByText('Companies')).toBeNull();
  });
});
