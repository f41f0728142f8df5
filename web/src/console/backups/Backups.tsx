import { DatabaseBackup } from 'lucide-react';
import { useState } from 'react';
import { useList } from '../../core/data';
import { Badge, DataTable, listTableProps, PageHeader, Spinner, StatusBadge, formatDateTime, useDialogs, useToast, type Column } from '../../kit';
import { ADMIN_BASE, adminPost, formatBytes, useAdminAction } from '../api';
import {
  BACKUP_TIMEOUT_MS,
  RUNNABLE_TYPES,
  answerOrLost,
  backupRowClass,
  backupStatusShown,
  backupTypeText,
  backupTypeTone,
  type BackupType,
  type PlatformBackup,
} from './backups';
import './backups.css';

const REFETCH_MS = 30_000;

const columns: Column<PlatformBackup>[] = [
  { key: 'id', label: '#', width: 56 },
  { key: 'created_at', label: 'Created', render: (r) => formatDateTime(r.created_at), csv: (r) => r.created_at },
  {
    key: 'type',
    label: 'Type',
    render: (r) => <Badge tone={backupTypeTone(r.type)}>{backupTypeText(r.type)}</Badge>,
    csv: (r) => r.type,
  },
  { key: 'status', label: 'Status', render: (r) => <StatusBadge status={backupStatusShown(r.status)} />, csv: (r) => r.status },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(Number(r.size ?? 0)), csv: (r) => Number(r.size ?? 0) },
  {
    key: 'company_id',
    label: 'Company',
    render: (r) => (r.company_id ? `#${r.company_id}` : <span className="muted">platform</span>),
    csv: (r) => r.company_id ?? '',
  },
  { key: 'path', label: 'Path', className: 'mono', hidden: true },
  { key: 'checksum', label: 'Checksum', className: 'mono', hidden: true },
  {
    key: 'error',
    label: 'Error',
    width: 260,
    render: (r) =>
      r.error ? (
        <span className="bk-error" title={r.error}>
          {r.error}
        </span>
      ) : null,
    csv: (r) => r.error ?? '',
  },
];

/** The platform's own backups and the archives of deleted companies; a backup on demand. */
export default function Backups() {
  const list = useList<{ data: PlatformBackup[] }>(`${ADMIN_BASE}/backups`, null, { refetchInterval: REFETCH_MS });
  const dialogs = useDialogs();
  const toast = useToast();
  const { run, busy } = useAdminAction();
  const [type, setType] = useState<BackupType>('database');

  const runNow = async () => {
    const yes = await dialogs.confirm(
      <>
        Run a <b>{type}</b> backup now? Large databases can take a few minutes.
      </>,
      { confirmText: 'Run backup' },
    );
    if (!yes) return;
    // The answer comes when the backup is done. When it is lost the list read again shows the
    // row as running or finished, so no error is shown.
    const body = await run(() => answerOrLost(adminPost('/backups', { type }, { timeout: BACKUP_TIMEOUT_MS })));
    if (body) toast.success('Backup finished');
  };

  return (
    <section className="page sa-backups">
      <PageHeader
        title="Backups"
        sub="Latest 100 platform backups and company archives"
        actions={
          <>
            <select className="input bk-type" aria-label="Backup type" value={type} onChange={(e) => setType(e.target.value as BackupType)}>
              {RUNNABLE_TYPES.map((t) => (
                <option key={t.value} value={t.value}>
                  {t.label}
                </option>
              ))}
            </select>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void runNow()}>
              {busy ? <Spinner /> : <DatabaseBackup size={14} aria-hidden="true" />} Run backup now
            </button>
          </>
        }
      />
      <DataTable<PlatformBackup>
        tableId="sa-backups"
        exportName="backups"
        columns={columns}
        {...listTableProps(list)}
        localSearch
        rowClassName={backupRowClass}
        emptyText="No backups yet."
      />
    </section>
  );
}
