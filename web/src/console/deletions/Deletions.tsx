import { useList } from '../../core/data';
import type { DeletionRequest } from '../../core/records';
import { DataTable, PageHeader, listTableProps, StatusBadge, formatDateTime, useDialogs, type Column } from '../../kit';
import { ADMIN_BASE, adminPost, useAdminAction, useOpenCompany } from '../api';
import { deletionActions, deletionCompanyName } from '../companies/deletion';

const when = (value?: string | null) => (value ? formatDateTime(value) : '-');

/** Every company deletion, verified or cancelled here as on the company's own tab. */
export default function Deletions() {
  const list = useList<{ data: DeletionRequest[] }>(`${ADMIN_BASE}/deletion-requests`);
  const openCompany = useOpenCompany();
  const dialogs = useDialogs();
  const { run, busy } = useAdminAction();

  const verify = async (row: DeletionRequest) => {
    const yes = await dialogs.confirm(
      <>
        <p>
          Verify the deletion of <b>{deletionCompanyName(row)}</b>?
        </p>
        <p className="muted">
          The company data is archived to a backup and the company is emailed. Data is purged after {row.retention_days ?? '-'} days
          unless cancelled.
        </p>
      </>,
      { title: 'Verify deletion', danger: true, confirmText: 'Verify & archive' },
    );
    if (yes) await run(() => adminPost(`/deletion-requests/${row.id}/verify`), 'Verified - archive created and company emailed');
  };
  const cancel = async (row: DeletionRequest) => {
    const yes = await dialogs.confirm(<>Cancel the deletion request for {deletionCompanyName(row)}?</>, {
      title: 'Cancel deletion',
      confirmText: 'Cancel request',
    });
    if (yes) await run(() => adminPost(`/deletion-requests/${row.id}/cancel`), 'Deletion request cancelled');
  };

  const columns: Column<DeletionRequest>[] = [
    { key: 'id', label: '#', width: 50 },
    {
      key: 'company_name',
      label: 'Company',
      render: (row) => (
        <button type="button" className="link-btn" onClick={() => openCompany({ id: row.company_id, name: deletionCompanyName(row) })}>
          {row.company_name || `#${row.company_id}`}
        </button>
      ),
      csv: (row) => row.company_name ?? '',
    },
    { key: 'status', label: 'Status', render: (row) => <StatusBadge status={row.status} />, csv: (row) => row.status },
    {
      key: 'reason',
      label: 'Reason',
      width: 240,
      render: (row) => <span title={row.reason ?? ''}>{row.reason ?? ''}</span>,
      csv: (row) => row.reason ?? '',
    },
    { key: 'retention_days', label: 'Retention', type: 'number', width: 80 },
    { key: 'scheduled_for', label: 'Scheduled for', render: (row) => when(row.scheduled_for), csv: (row) => row.scheduled_for ?? '' },
    { key: 'notified_at', label: 'Notified', hidden: true, render: (row) => when(row.notified_at), csv: (row) => row.notified_at ?? '' },
    { key: 'created_at', label: 'Requested', render: (row) => when(row.created_at), csv: (row) => row.created_at ?? '' },
    {
      key: 'deleted_at_final',
      label: 'Purged',
      hidden: true,
      render: (row) => when(row.deleted_at_final),
      csv: (row) => row.deleted_at_final ?? '',
    },
    {
      key: 'actions',
      label: '',
      width: 170,
      align: 'right',
      render: (row) => {
        const can = deletionActions(row.status);
        return (
          <>
            {can.verify ? (
              <button type="button" className="btn btn-sm btn-danger" disabled={busy} onClick={() => void verify(row)}>
                Verify
              </button>
            ) : null}{' '}
            {can.cancel ? (
              <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void cancel(row)}>
                Cancel
              </button>
            ) : null}
          </>
        );
      },
      csv: () => '',
    },
  ];

  return (
    <section className="page sa-deletions">
      <PageHeader title="Deletion Requests" sub="Tenant deletion workflow: request → verify (archive + email) → purge after retention" />
      <DataTable<DeletionRequest>
        tableId="sa-deletions"
        exportName="deletion-requests"
        columns={columns}
        {...listTableProps(list)}
        localSearch
        rowClassName={(row) => (row.status === 'deleted' || row.status === 'cancelled' ? 'row-muted' : undefined)}
        emptyText="No deletion requests."
      />
    </section>
  );
}
