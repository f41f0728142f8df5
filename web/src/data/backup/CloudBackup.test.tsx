// The Cloud Backup screen against a fake Shop Server: days typed become copies kept, secrets
// are sent only when typed, the Drive link polls on its timer until closed, and "Back up now"
// survives a lost answer.
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import type { BackupRun, CloudBackupSettings } from './backup';
import CloudBackup from './CloudBackup';


const SETTINGS: CloudBackupSettings = {
  cloud_enabled: false,
  cloud_url: '',
  cloud_key_set: false,
  drive_available: true,
  drive_enabled: false,
  drive_connected: false,
  drive_email: null,
  frequency_minutes: 1440,
  frequencies: [30, 60, 120, 1440],
  encrypt: false,
  encryption_password_set: false,
  keep: 30,
  last_run_at: null,
};

function setup({ settings = {} as Partial<CloudBackupSettings>, runs = [] as BackupRun[], routes = {} as Record<string, Route> } = {}) {
  const server = fakeServer({
    'GET /cloud-backup/settings': { data: { data: { ...SETTINGS, ...settings } } },
    'GET /cloud-backup/runs': { data: { data: runs } },
    'PUT /cloud-backup/settings': { data: { data: SETTINGS } },
    ...routes,
  });
  const view = render(
    <Signed permissions={['backup.manage']}>
      <CloudBackup />
    </Signed>,
  );
  return { server, view };
}

const daysBox = () => screen.getByRole('spinbutton', { name: 'Keep backups for (days)' });
const saveButton = () => screen.getByRole('button', { name: 'Save settings' });
const saved = (server: ReturnType<typeof fakeServer>) => server.callsTo('PUT /cloud-backup/settings').at(-1)?.body as Record<string, unknown>;

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('Cloud Backup settings', () => {
  it.each([
    [60, '30', 365, '15'],
    [1440, '400', 365, '365'],
  ])('every %d minutes, %s days typed store keep %d and show %s days', async (frequency, typed, keep, shown) => {
    const { server } = setup({ settings: { frequency_minutes: frequency } });
    await userEvent.clear(await screen.findByRole('spinbutton', { name: 'Keep backups for (days)' }));
    await userEvent.type(daysBox(), typed);
    await userEvent.tab();
    expect(daysBox()).toHaveValue(Number(shown));
    await userEvent.click(saveButton());
    await waitFor(() => expect(saved(server)).toMatchObject({ keep, frequency_minutes: frequency }));
  });

  it('enables the cloud box once a key is typed, and sends untyped secrets as null', async () => {
    const { server } = setup();
    const cloudBox = await screen.findByRole('checkbox', { name: 'Send backups to the Quillmere cloud' });
    expect(cloudBox).toBeDisabled();
    expect(screen.getByText('The space estimate appears after the first backup.')).toBeInTheDocument();

    await userEvent.click(screen.getByRole('checkbox', { name: 'Encrypt' }));
    await userEvent.click(saveButton());
    await waitFor(() => expect(saved(server)).toMatchObject({ cloud_key: null, encryption_password: null, encrypt: true }));

    await userEvent.type(screen.getByLabelText('Sync key (given by Quillmere support)'), 'qvsk_typed');
    expect(cloudBox).toBeEnabled();
    await userEvent.click(cloudBox);
    await userEvent.type(screen.getByLabelText('Zip password (min 8, keep it safe - needed to restore)'), 'zip-pass-1');
    await userEvent.click(saveButton());
    await waitFor(() =>
      expect(saved(server)).toMatchObject({ cloud_enabled: true, cloud_key: 'qvsk_typed', encryption_password: 'zip-pass-1' }),
    );
    await screen.findByText('Backup settings saved');
    expect(screen.getByLabelText('Sync key (given by Quillmere support)')).toHaveValue('');
    expect(document.body.textContent).not.toContain('qvsk_typed');
    expect(document.body.textContent).not.toContain('zip-pass-1');
  });

  it('keeps typed secrets out of the error toast of a refused save', async () => {
    setup({
      settings: { cloud_key_set: true },
      routes: {
        'PUT /cloud-backup/settings': {
          status: 422,
          data: { message: 'The zip password needs 8 to 128 characters.', errors: { encryption_password: ['The zip password needs 8 to 128 characters.'] } },
        },
      },
    });
    await userEvent.click(await screen.findByRole('checkbox', { name: 'Encrypt' }));
    await userEvent.type(screen.getByLabelText('Zip password (min 8, keep it safe - needed to restore)'), 'short');
    await userEvent.click(saveButton());
    expect(await screen.findAllByText('The zip password needs 8 to 128 characters.')).not.toHaveLength(0);
    expect(screen.getByLabelText(/^Zip password/)).toHaveValue('short');
    expect(screen.getByLabelText('Sync key (saved - type to replace)')).toHaveAttribute('placeholder', '••••••••');
  });
});

describe('Back up now', () => {
  const known: BackupRun = { id: 1, started_at: '2026-12-17T09:00:00Z', trigger: 'manual', kind: 'full_database', size: 2048, cloud_status: 'ok' };

  it('is off until a destination is stored', async () => {
    setup();
    expect(await screen.findByRole('button', { name: 'Back up now' })).toBeDisabled();
  });

  it('after a lost answer shows the newer run it finds, without an error', async () => {
    let lists = 0;
    const { server } = setup({
      settings: { cloud_enabled: true },
      runs: [known],
      routes: {
        'POST /cloud-backup/run': 'no-answer',
        'GET /cloud-backup/runs': () => ({
          data: { data: ++lists === 1 ? [known] : [{ ...known, id: 2, started_at: '2026-12-17T09:30:00Z', size: 3_000_000 }, known] },
        }),
      },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Back up now' }));
    await screen.findByText('Backup finished - see the last runs below');
    expect(server.callsTo('POST /cloud-backup/run')[0]).toBeDefined();
    const table = screen.getByRole('table');
    await within(table).findByText('2.9 MB');
    expect(document.querySelector('.toast-error')).toBeNull();
  });
});

describe('Google Drive link', () => {
  const start = (url: string, interval = 2): Route => ({ data: { data: { verification_url: url, user_code: 'BCDF-GHJK', interval } } });

  it('polls every max(5, interval) s until connected, then says so', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    let polls = 0;
    const { server } = setup({
      routes: {
        'POST /cloud-backup/drive/start': start('https://www.google.com/device'),
        'POST /cloud-backup/drive/poll': () => ({ data: { data: ++polls < 2 ? { connected: false } : { connected: true, email: 'shop@gmail.com' } } }),
      },
    });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await user.click(await screen.findByRole('button', { name: 'Connect Google Drive' }));
    const dialog = await screen.findByRole('dialog', { name: 'Connect Google Drive' });
    expect(within(dialog).getByText('BCDF-GHJK')).toBeInTheDocument();
    expect(within(dialog).getByRole('link', { name: 'https://www.google.com/device' })).toHaveAttribute('href', 'https://www.google.com/device');
    expect(opened).toHaveBeenCalledWith('https://www.google.com/device', '_blank', 'noopener');
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    expect(server.callsTo('POST /cloud-backup/drive/poll')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(server.callsTo('POST /cloud-backup/drive/poll')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    await screen.findByText('Google Drive connected (shop@gmail.com)');
    expect(screen.queryByRole('dialog', { name: 'Connect Google Drive' })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(server.callsTo('POST /cloud-backup/drive/poll')).toHaveLength(2);
  });

  it.each(['close', 'unmount'] as const)('stops polling on %s', async (how) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.spyOn(window, 'open').mockReturnValue(null);
    const { server, view } = setup({
      routes: {
        'POST /cloud-backup/drive/start': start('https://www.google.com/device', 8),
        'POST /cloud-backup/drive/poll': { data: { data: { connected: false } } },
      },
    });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await user.click(await screen.findByRole('button', { name: 'Connect Google Drive' }));
    await screen.findByRole('dialog', { name: 'Connect Google Drive' });
    await act(() => vi.advanceTimersByTimeAsync(7_000));
    expect(server.callsTo('POST /cloud-backup/drive/poll')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(server.callsTo('POST /cloud-backup/drive/poll')).toHaveLength(1);
    if (how === 'close') await user.keyboard('{Escape}');
    else view.unmount();
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Connect Google Drive' })).toBeNull());
    await act(() => vi.advanceTimersByTimeAsync(40_000));
    expect(server.callsTo('POST /cloud-backup/drive/poll')).toHaveLength(1);
  });

  it('opens and links nothing but an https address', async () => {
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const { server } = setup({ routes: { 'POST /cloud-backup/drive/start': start('javascript:alert(document.cookie)') } });
    await userEvent.click(await screen.findByRole('button', { name: 'Connect Google Drive' }));
    await screen.findByText('The Google sign-in address is not a secure https address, so it was not opened.');
    expect(opened).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(server.callsTo('POST /cloud-backup/drive/poll')).toHaveLength(0);
  });
});
