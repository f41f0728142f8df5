import { useState } from 'react';
import { useList, usePaged } from '../../core/data';
import { Badge, DataTable, Loading, Modal, PageHeader, formatDateTime, pagedRowsProps, type Column } from '../../kit';
import { ADMIN_BASE, adminPost, useAdminAction } from '../api';
import { sessionActive, type SupportSession } from './support-sessions';

/** Every support sign-in ("Login as"): who, why, until when, and each change made. */
export default function SupportSessions() {
  const paged = usePaged<SupportSession>(`${ADMIN_BASE}/support-sessions`, null, { per_page: 25 });
  const { run, busy } = useAdminAction();
  const [opened, setOpened] = useState<number | null>(null);
  const now = Date.now();

  const columns: Column<SupportSession>[] = [
    { key: 'started_at', label: 'Started', render: (s) => formatDateTime(s.started_at), csv: (s) => s.started_at },
    { key: 'admin', label: 'Support person', render: (s) => s.admin?.name || '-', csv: (s) => s.admin?.email ?? '' },
    {
      key: 'company',
      label: 'Shop / user',
      render: (s) => (
        <>
          <b>{s.company?.name}</b> <span className="muted">{s.target?.name}</span>
        </>
      ),
      csv: (s) => s.company?.name ?? '',
    },
    {
      key: 'reason',
      label: 'Reason',
      render: (s) => (
        <>
          {s.reason} {s.ticket_ref ? <span className="muted">({s.ticket_ref})</span> : null}
        </>
      ),
      csv: (s) => s.reason,
    },
    { key: 'actions_count', label: 'Changes', type: 'number', align: 'right' },
    {
      key: 'status',
      label: 'Status',
      render: (s) => (
        <>
          {sessionActive(s, now) ? <Badge tone="orange">Active</Badge> : <Badge tone="gray">Ended</Badge>}
          {s.visible_to_company === false ? <div className="muted">shop keeps no history</div> : null}
        </>
      ),
      csv: (s) => (sessionActive(s, now) ? 'Active' : 'Ended'),
    },
    {
      key: 'end',
      label: '',
      csv: () => '',
      render: (s) =>
        sessionActive(s, now) ? (
          <button
            type="button"
            className="btn btn-sm"
            disabled={busy}
            onClick={(e) => {
              e.stopPropagation();
              void run(() => adminPost(`/support-sessions/${s.id}/end`), 'Session ended');
            }}
          >
            End now
          </button>
        ) : null,
    },
  ];

  return (
    <section className="page sa-support-sessions">
      <PageHeader title="Support Sessions" sub="Login-as sessions: reason, time limit and every change made." />
      <DataTable<SupportSession>
        tableId="sa-support-sessions"
        exportName="support-sessions"
        columns={columns}
        {...pagedRowsProps(paged)}
        onRowOpen={(s) => setOpened(s.id)}
        emptyText="No support sessions yet."
      />
      {opened !== null ? <SessionDetail id={opened} onClose={() => setOpened(null)} /> : null}
    </section>
  );
}

function SessionDetail({ id, onClose }: { id: number; onClose: () => void }) {
  const query = useList<{ data?: SupportSession }>(`${ADMIN_BASE}/support-sessions/${id}`);
  const s = query.data?.data;
  return (
    <Modal open onClose={onClose} size="lg" title={`Support session #${id}`}>
      {!s ? (
        <Loading />
      ) : (
        <>
          <p>
            {s.admin?.name ?? '-'} → {s.company?.name} as {s.target?.name ?? '-'}: {s.reason}
          </p>
          <p className="muted">
            {formatDateTime(s.started_at)} – {s.ended_at ? formatDateTime(s.ended_at) : `expires ${formatDateTime(s.expires_at)}`} · IP{' '}
            {s.ip || '-'}
          </p>
          {(s.actions ?? []).length === 0 ? (
            <p className="muted">No changes were made.</p>
          ) : (
            <table className="table">
              <thead>
                <tr>
                  <th>Time</th>
                  <th>Action</th>
                  <th>Result</th>
                </tr>
              </thead>
              <tbody>
                {(s.actions ?? []).map((a, i) => (
                  <tr key={i}>
                    <td>{formatDateTime(a.at)}</td>
                    <td className="mono">
                      {a.method} {a.path}
                    </td>
                    <td>{a.status}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
    </Modal>
  );
}
