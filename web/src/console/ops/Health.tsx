import { RefreshCw } from 'lucide-react';
import { useList } from '../../core/data';
import { useTab } from '../../core/workspace';
import { ErrorState, Loading, PageHeader, Spinner, StatusBadge, formatDateTime } from '../../kit';
import { ADMIN_BASE, formatBytes } from '../api';
import { HealthCard } from './HealthCard';
import { backupTone, diskTone, environmentTone, grouped, queueTone, type HealthAnswer } from './health';

// This server's periodic work runs inside the server process itself.
const SCHEDULER_COMMAND = 'the server’s built-in sweep';

/** The server's vital signs, read again every minute. */
export default function Health() {
  const query = useList<{ data?: HealthAnswer }>(`${ADMIN_BASE}/health`, null, { refetchInterval: 60_000 });
  const { open } = useTab();
  const h = query.data?.data;
  const refreshing = query.isFetching;
  const header = (
    <PageHeader
      title="System Health"
      sub={query.dataUpdatedAt ? `checked ${formatDateTime(new Date(query.dataUpdatedAt).toISOString())} · auto-refresh 60 s` : undefined}
      actions={
        <button type="button" className="btn" disabled={refreshing} onClick={() => void query.refetch()}>
          {refreshing ? <Spinner /> : <RefreshCw size={14} aria-hidden="true" />} Refresh
        </button>
      }
    />
  );
  if (!h) {
    return (
      <section className="page sa-health">
        {header}
        {query.error ? <ErrorState error={query.error} onRetry={() => void query.refetch()} /> : <Loading />}
      </section>
    );
  }
  const env = environmentTone(h);
  const backup = h.last_backup;
  return (
    <section className="page sa-health">
      {header}
      <div className="health-grid">
        <HealthCard
          label="App version"
          value={h.app_version || '-'}
          sub={`${h.runtime_version ?? ''} · ${h.framework_version ?? ''}`}
        />
        <HealthCard label="Environment" value={h.environment ?? '-'} tone={env.tone} sub={env.sub} />
        <HealthCard
          label="Database"
          value={h.database?.ok ? 'OK' : 'DOWN'}
          tone={h.database?.ok ? 'ok' : 'bad'}
          sub={`${h.database?.driver ?? ''}${h.database?.size_mb != null ? ` · ${grouped(h.database.size_mb)} MB` : ''}`}
        />
        <HealthCard
          label="Queue"
          value={`${grouped(h.queue?.pending)} pending`}
          tone={queueTone(h.queue)}
          sub={`${grouped(h.queue?.failed)} failed · ${h.queue?.connection ?? ''}`}
        />
        <HealthCard
          label="Scheduler"
          value={h.scheduler?.ok ? 'Running' : 'Not running'}
          tone={h.scheduler?.ok ? 'ok' : 'bad'}
          sub={
            h.scheduler?.last_run
              ? `last run ${formatDateTime(h.scheduler.last_run)}`
              : `never ran - check the cron entry (${SCHEDULER_COMMAND})`
          }
        />
        <HealthCard
          label="Disk"
          value={`${grouped(h.disk?.free_gb)} GB free`}
          tone={diskTone(h.disk)}
          sub={`of ${grouped(h.disk?.total_gb)} GB`}
        />
        <HealthCard label="Storage (app files)" value={`${grouped(h.disk?.storage_mb)} MB`} sub="storage/app" />
        <HealthCard
          label="Last backup"
          value={backup ? <StatusBadge status={backup.status === 'running' ? 'pending' : backup.status} /> : 'None'}
          tone={backupTone(backup)}
          sub={
            backup ? (
              <>
                {backup.type} · {formatBytes(Number(backup.size ?? 0))} · {formatDateTime(backup.created_at)}
                {backup.error ? <span className="err-text"> {backup.error}</span> : null}
              </>
            ) : (
              <button type="button" className="link-btn" onClick={() => open('sa-backups')}>
                Run a backup
              </button>
            )
          }
        />
        <HealthCard label="Mail / cache" value={h.mail ?? '-'} sub={`cache: ${h.cache ?? ''}`} />
      </div>
    </section>
  );
}
