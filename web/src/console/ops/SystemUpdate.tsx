import { CloudDownload, RefreshCw } from 'lucide-react';
import { useList } from '../../core/data';
import { useAuth } from '../../core/session';
import { Badge, ErrorState, Loading, PageHeader, Spinner, formatDateTime, type BadgeTone } from '../../kit';
import { hasAbility } from '../abilities';
import { ADMIN_BASE, adminPost, useAdminAction } from '../api';

export interface UpdateAnswer {
  version?: string;
  status?: {
    current?: string | null;
    latest?: string | null;
    state?: string | null;
    checked_at?: string | null;
    updated_at?: string | null;
    message?: string | null;
  } | null;
  requested?: { requested_by?: string; requested_at?: string } | null;
  cron_installed?: boolean;
  log?: string[];
}

const STATE_TONES: Readonly<Record<string, BadgeTone>> = {
  up_to_date: 'green',
  available: 'blue',
  updating: 'yellow',
  failed: 'red',
  error: 'red',
};

const INSTALL_COMMAND = 'quillmere-server update:install-cron';

/** The server's self-update state; "Update now" queues an update. */
export default function SystemUpdate() {
  const query = useList<{ data?: UpdateAnswer }>(`${ADMIN_BASE}/system-update`, null, { refetchInterval: 10_000 });
  const { session } = useAuth();
  const { run, busy } = useAdminAction();
  const u = query.data?.data;
  const canUpdate = hasAbility(session?.platform_abilities, 'system-update.manage');
  const state = u?.status?.state ?? null;
  const queued = !!u?.requested;
  return (
    <section className="page sa-system-update">
      <PageHeader
        title="System Update"
        sub="The server checks the git remote every hour and installs new release tags automatically (with database backup, health check and rollback)."
        actions={
          <>
            <button type="button" className="btn" disabled={query.isFetching} onClick={() => void query.refetch()}>
              {query.isFetching ? <Spinner /> : <RefreshCw size={14} aria-hidden="true" />} Refresh
            </button>
            {canUpdate ? (
              <button
                type="button"
                className="btn btn-primary"
                disabled={busy || queued || state === 'updating'}
                onClick={() => void run(() => adminPost('/system-update'), 'Update queued')}
              >
                <CloudDownload size={14} aria-hidden="true" /> Update now
              </button>
            ) : null}
          </>
        }
      />
      {!u ? (
        query.error ? (
          <ErrorState error={query.error} onRetry={() => void query.refetch()} />
        ) : (
          <Loading />
        )
      ) : (
        <>
          <div className="card">
            <h3>Status</h3>
            <table className="table kv-table">
              <tbody>
                <tr>
                  <th>Installed version</th>
                  <td>
                    <b>{u.status?.current || u.version}</b>
                  </td>
                </tr>
                <tr>
                  <th>Latest release</th>
                  <td>{u.status?.latest || '-'}</td>
                </tr>
                <tr>
                  <th>State</th>
                  <td>
                    {state ? (
                      <Badge tone={STATE_TONES[state] ?? 'gray'}>{state.replace(/_/g, ' ')}</Badge>
                    ) : (
                      <span className="muted">not checked yet</span>
                    )}
                  </td>
                </tr>
                <tr>
                  <th>Last check</th>
                  <td>{u.status?.checked_at ? formatDateTime(u.status.checked_at) : '-'}</td>
                </tr>
                <tr>
                  <th>Last update</th>
                  <td>{u.status?.updated_at ? formatDateTime(u.status.updated_at) : '-'}</td>
                </tr>
                {u.status?.message ? (
                  <tr>
                    <th>Message</th>
                    <td>{u.status.message}</td>
                  </tr>
                ) : null}
                {u.requested ? (
                  <tr>
                    <th>Queued</th>
                    <td>
                      by {u.requested.requested_by} at {formatDateTime(u.requested.requested_at)}
                    </td>
                  </tr>
                ) : null}
              </tbody>
            </table>
            {u.cron_installed === false ? (
              <p className="muted small">
                The update cron is not installed on this server (shared hosting or development). Install with{' '}
                <code>{INSTALL_COMMAND}</code> or update by uploading the new release zip.
              </p>
            ) : null}
          </div>
          <div className="card">
            <h3>Update log (last 40 lines)</h3>
            {u.log?.length ? <pre className="sa-update-log">{u.log.join('\n')}</pre> : <p className="muted">No log yet.</p>}
          </div>
        </>
      )}
    </section>
  );
}
