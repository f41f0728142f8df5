// Cloud Backup & Sync: where the shop server sends its backups (the maker's cloud, the shop's
// Google Drive), how often and how many copies, the archive password, "Back up now" and the
// last runs. The server takes the backups; this screen only sets them up and shows them.
import { useQueryClient } from '@tanstack/react-query';
import { CloudUpload } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import { SYNC_KEY_PREFIX } from '../../core/records';
import {
  Badge,
  Checkbox,
  DataTable,
  ErrorState,
  Field,
  Loading,
  Modal,
  PageHeader,
  backupSizeText,
  formatDateTime,
  toNumber,
  useDialogs,
  useToast,
  type Column,
  type FieldErrors,
} from '../../kit';
import {
  BACKUP_NOW_TIMEOUT_MS,
  backUpNow,
  daysShown,
  frequencyLabel,
  isHttpsUrl,
  keepForDays,
  pollSeconds,
  runError,
  runTone,
  spaceEstimate,
  type BackupRun,
  type CloudBackupSettings,
  type DriveDeviceCode,
} from './backup';
import './cloud-backup.css';

interface Edited {
  cloud_enabled: boolean;
  cloud_url: string;
  drive_enabled: boolean;
  frequency_minutes: number;
  encrypt: boolean;
  keep: number;
}

const editedFrom = (s: CloudBackupSettings): Edited => ({
  cloud_enabled: s.cloud_enabled === true,
  cloud_url: s.cloud_url ?? '',
  drive_enabled: s.drive_enabled === true,
  frequency_minutes: toNumber(s.frequency_minutes) || 60,
  encrypt: s.encrypt === true,
  keep: toNumber(s.keep) || 1,
});

const KIND_TEXT: Record<string, string> = { full_database: 'Full database', company_export: 'Company export' };
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function StatusCell({ status, error }: { status?: string | null; error?: string | null }) {
  if (!status) return null;
  return (
    <Badge tone={runTone(status)} title={error ?? undefined}>
      {status}
    </Badge>
  );
}

const RUN_COLUMNS: Column<BackupRun>[] = [
  { key: 'started_at', label: 'Started', render: (r) => formatDateTime(r.started_at) },
  { key: 'trigger', label: 'Trigger' },
  { key: 'kind', label: 'Backup', render: (r) => KIND_TEXT[r.kind ?? ''] ?? '-' },
  { key: 'size', label: 'Size', align: 'right', render: (r) => (toNumber(r.size) > 0 ? backupSizeText(r.size) : '') },
  { key: 'cloud_status', label: 'Cloud', render: (r) => <StatusCell status={r.cloud_status} error={r.cloud_error} /> },
  { key: 'drive_status', label: 'Google Drive', render: (r) => <StatusCell status={r.drive_status} error={r.drive_error} /> },
  { key: 'error', label: 'Error', render: (r) => runError(r) },
];

export default function CloudBackup() {
  const settingsQuery = useList<{ data?: CloudBackupSettings }>('/cloud-backup/settings');
  const runsQuery = useList<{ data?: BackupRun[] }>('/cloud-backup/runs');
  const queryClient = useQueryClient();
  const toast = useToast();
  const dialogs = useDialogs();
  const settings = settingsQuery.data?.data;
  const runs = runsQuery.data?.data ?? [];

  const [edited, setEdited] = useState<Edited | null>(null);
  const [cloudKey, setCloudKey] = useState('');
  const [password, setPassword] = useState('');
  const [daysText, setDaysText] = useState<string | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState<'save' | 'backup' | null>(null);
  const [device, setDevice] = useState<DriveDeviceCode | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  // Edited values start from the stored settings each time they are read.
  useEffect(() => {
    if (!settings) return;
    setEdited(editedFrom(settings));
    setDaysText(null);
  }, [settings]);

  // The Drive link: poll while the dialog is open; closing it or leaving the screen stops it.
  useEffect(() => {
    if (!device) return;
    let polling = false;
    const timer = setInterval(() => {
      if (polling) return;
      polling = true;
      apiClient
        .post<{ data?: { connected?: boolean; email?: string | null } }>('/cloud-backup/drive/poll')
        .then((answer) => {
          const linked = answer.data?.data;
          if (!linked?.connected) return;
          setDevice(null);
          toast.success(`Google Drive connected${linked.email ? ` (${linked.email})` : ''}`);
          void settingsQuery.refetch();
        })
        .catch((failure) => {
          setDevice(null);
          toast.error(errorMessage(failure));
        })
        .finally(() => (polling = false));
    }, pollSeconds(device.interval) * 1000);
    return () => clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [device]);

  if (settingsQuery.isError && !settings) return <ErrorState error={settingsQuery.error} onRetry={() => void settingsQuery.refetch()} />;
  if (!settings || !edited) return <Loading />;

  const set = <K extends keyof Edited>(key: K, value: Edited[K]) => setEdited((e) => (e ? { ...e, [key]: value } : e));
  const days = daysShown(edited.keep, edited.frequency_minutes);
  const frequencies = settings.frequencies?.length ? settings.frequencies : [edited.frequency_minutes];
  const keySet = settings.cloud_key_set === true;
  const passwordSet = settings.encryption_password_set === true;
  const stored = settings.cloud_enabled === true || settings.drive_enabled === true;

  const reread = () => invalidatePrefixes(queryClient, '/cloud-backup');

  const save = async () => {
    setBusy('save');
    setErrors({});
    try {
      await apiClient.put('/cloud-backup/settings', {
        ...edited,
        cloud_key: cloudKey || null,
        encryption_password: edited.encrypt && password ? password : null,
      });
      toast.success('Backup settings saved');
      setCloudKey('');
      setPassword('');
      void settingsQuery.refetch();
    } catch (failure) {
      setErrors(validationErrors(failure));
      toast.error(errorMessage(failure));
    } finally {
      setBusy(null);
    }
  };

  const backUp = async () => {
    setBusy('backup');
    const newestKnown = runs[0] ?? null;
    const outcome = await backUpNow(
      {
        post: async () =>
          (await apiClient.post<{ data?: BackupRun }>('/cloud-backup/run', undefined, { timeout: BACKUP_NOW_TIMEOUT_MS })).data?.data,
        listRuns: async () => (await apiClient.get<{ data?: BackupRun[] }>('/cloud-backup/runs')).data?.data ?? [],
        sleep,
        stopped: () => !mounted.current,
      },
      newestKnown,
    );
    if (!mounted.current) return;
    if (outcome.ok) toast.success(outcome.text);
    else toast.error(outcome.text);
    void reread();
    setBusy(null);
  };

  const connectDrive = async () => {
    try {
      const code = (await apiClient.post<{ data?: DriveDeviceCode }>('/cloud-backup/drive/start')).data?.data;
      if (!code || !isHttpsUrl(code.verification_url)) {
        toast.error('The Google sign-in address is not a secure https address, so it was not opened.');
        return;
      }
      window.open(code.verification_url, '_blank', 'noopener');
      setDevice(code);
    } catch (failure) {
      toast.error(errorMessage(failure));
    }
  };

  const disconnectDrive = async () => {
    if (!(await dialogs.confirm('Disconnect Google Drive? Backups already in Drive stay there.'))) return;
    try {
      await apiClient.delete('/cloud-backup/drive');
    } catch (failure) {
      toast.error(errorMessage(failure));
    }
    void settingsQuery.refetch();
  };

  return (
    <div className="page cloud-backup">
      <PageHeader title="Cloud Backup & Sync" />
      <p className="cb-info">
        Billing keeps working without internet. Whenever the internet is available, a backup goes out{' '}
        {frequencyLabel(edited.frequency_minutes).toLowerCase()} by itself. Last backup:{' '}
        {settings.last_run_at ? <b>{formatDateTime(settings.last_run_at)}</b> : 'never'}.
      </p>
      <div className="cb-cards">
        <section className="card cb-card">
          <h3>Quillmere cloud</h3>
          <p className="muted">Quillmere keeps a copy of your data on our secure server. Ask Quillmere support for your sync key.</p>
          <Checkbox
            label="Send backups to the Quillmere cloud"
            checked={edited.cloud_enabled}
            disabled={!keySet && !cloudKey}
            onChange={(v) => set('cloud_enabled', v)}
          />
          <Field label="Cloud server URL" error={errors.cloud_url}>
            <input
              className="input"
              value={edited.cloud_url}
              placeholder="https://cloud.quillmere.in"
              onChange={(e) => set('cloud_url', e.target.value)}
            />
          </Field>
          <Field label={keySet ? 'Sync key (saved - type to replace)' : 'Sync key (given by Quillmere support)'} error={errors.cloud_key}>
            <input
              className="input"
              type="password"
              autoComplete="off"
              value={cloudKey}
              placeholder={keySet ? '••••••••' : `${SYNC_KEY_PREFIX}…`}
              onChange={(e) => setCloudKey(e.target.value)}
            />
          </Field>
        </section>

        <section className="card cb-card">
          <h3>Shop&apos;s Google Drive</h3>
          {settings.drive_available === false ? (
            <p className="muted">Google Drive backup is not available yet - contact Quillmere support.</p>
          ) : (
            <>
              <p className="muted">
                Free: backups go to <b>your own</b> Google account (15 GB free). Recommended: create a separate Gmail only for the shop and
                connect that one.
              </p>
              <Checkbox
                label="Send backups to Google Drive"
                checked={edited.drive_enabled}
                disabled={settings.drive_connected !== true}
                onChange={(v) => set('drive_enabled', v)}
              />
              {settings.drive_connected ? (
                <p>
                  Connected{settings.drive_email ? <> as <b>{settings.drive_email}</b></> : null}. Backups go to the &quot;Quillmere Backups&quot; folder.
                </p>
              ) : (
                <p>Not connected.</p>
              )}
              {settings.drive_connected ? (
                <button type="button" className="btn" onClick={() => void disconnectDrive()}>
                  Disconnect
                </button>
              ) : (
                <button type="button" className="btn btn-primary" onClick={() => void connectDrive()}>
                  Connect Google Drive
                </button>
              )}
            </>
          )}
        </section>

        <section className="card cb-card">
          <h3>Schedule &amp; security</h3>
          <Field label="How often" error={errors.frequency_minutes}>
            <select
              className="input"
              value={edited.frequency_minutes}
              onChange={(e) => {
                set('frequency_minutes', Number(e.target.value));
                setDaysText(null);
              }}
            >
              {frequencies.map((f) => (
                <option key={f} value={f}>
                  {frequencyLabel(f)}
                </option>
              ))}
            </select>
          </Field>
          <Field label="Keep backups for (days)" error={errors.keep}>
            <input
              className="input"
              type="number"
              min={1}
              max={365}
              value={daysText ?? String(days)}
              onChange={(e) => {
                setDaysText(e.target.value);
                if (e.target.value.trim() !== '') set('keep', keepForDays(e.target.value, edited.frequency_minutes));
              }}
              onBlur={() => setDaysText(null)}
            />
          </Field>
          <p className="muted cb-estimate">{spaceEstimate(runs, days, edited.frequency_minutes)}</p>
          <div className="field-label">Password-protect the backup zip (AES-256)</div>
          <Checkbox label="Encrypt" checked={edited.encrypt} onChange={(v) => set('encrypt', v)} />
          {edited.encrypt ? (
            <Field
              label={passwordSet ? 'Zip password (saved - type to change)' : 'Zip password (min 8, keep it safe - needed to restore)'}
              error={errors.encryption_password}
            >
              <input
                className="input"
                type="password"
                autoComplete="new-password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </Field>
          ) : null}
        </section>

        <section className="card cb-card">
          <h3>Actions</h3>
          <div className="cb-actions">
            <button type="button" className="btn btn-primary" disabled={busy !== null} onClick={() => void save()}>
              Save settings
            </button>
            <button type="button" className="btn" disabled={busy !== null || !stored} onClick={() => void backUp()}>
              <CloudUpload size={14} /> Back up now
            </button>
          </div>
        </section>
      </div>

      <h3>Last backups</h3>
      <DataTable<BackupRun>
        tableId="cloud-backup-runs"
        columns={RUN_COLUMNS}
        rows={runs}
        rowKey={(r) => String(r.id ?? r.started_at)}
        loading={runsQuery.isLoading}
        error={runsQuery.isError ? runsQuery.error : undefined}
        onRetry={() => void runsQuery.refetch()}
      />

      <Modal open={device !== null} onClose={() => setDevice(null)} title="Connect Google Drive" size="sm">
        {device ? (
          <div className="cb-device">
            <p>
              1. Open{' '}
              <a href={device.verification_url} target="_blank" rel="noopener noreferrer">
                {device.verification_url}
              </a>{' '}
              (opened in a new tab).
            </p>
            <p>2. Sign in with the shop&apos;s Google account and enter this code:</p>
            <div className="cb-code">{device.user_code}</div>
            <p className="muted">Waiting for Google… this window closes by itself once you allow access.</p>
          </div>
        ) : null}
      </Modal>
    </div>
  );
}
