import { Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useList } from '../../core/data';
import { DataTable, listTableProps, formatDate, formatDateTime, useDialogs, type Column } from '../../kit';
import { ADMIN_BASE, adminDelete, useAdminAction } from '../api';
import { keyHintText, shopName, type SyncKey } from './backups';
import { NewSyncKeyDialog, SyncKeyCreatedDialog } from './NewSyncKeyDialog';

/** The sync keys of every shop, or of the chosen one; issue and revoke. */
export function SyncKeysTab({ companyId }: { companyId?: number }) {
  const list = useList<{ data: SyncKey[] }>(`${ADMIN_BASE}/cloud-backups/keys`, { company_id: companyId });
  const dialogs = useDialogs();
  const { run, busy } = useAdminAction();
  const [adding, setAdding] = useState(false);
  // The full key lives only here, only while its dialog is open.
  const [created, setCreated] = useState<string | null>(null);

  const revoke = async (row: SyncKey) => {
    const yes = await dialogs.confirm(`Revoke the key "${row.name}" of ${shopName(row)}? That shop can no longer send backups.`, {
      danger: true,
      confirmText: 'Revoke',
    });
    if (yes) await run(() => adminDelete(`/cloud-backups/keys/${row.id}`));
  };

  const columns: Column<SyncKey>[] = [
    { key: 'company', label: 'Shop', render: (r) => shopName(r), csv: (r) => shopName(r) },
    { key: 'name', label: 'Name' },
    { key: 'key_hint', label: 'Key', className: 'mono', render: (r) => keyHintText(r.key_hint), csv: (r) => keyHintText(r.key_hint) },
    {
      key: 'last_used_at',
      label: 'Last used',
      render: (r) => (r.last_used_at ? formatDateTime(r.last_used_at) : 'never'),
      csv: (r) => r.last_used_at ?? '',
    },
    { key: 'created_at', label: 'Created', render: (r) => formatDate(r.created_at), csv: (r) => r.created_at },
    {
      key: 'actions',
      label: '',
      width: 50,
      align: 'right',
      csv: () => '',
      render: (r) => (
        <button type="button" className="btn btn-sm btn-danger" aria-label="Revoke" title="Revoke" disabled={busy} onClick={() => void revoke(r)}>
          <Trash2 size={14} aria-hidden="true" />
        </button>
      ),
    },
  ];

  return (
    <>
      <div className="card bk-keys-card">
        <span className="muted">
          The shop enters its key in the &quot;Cloud Backup &amp; Sync&quot; screen under System; its server then sends each backup here.
        </span>
        <button type="button" className="btn btn-sm btn-primary" onClick={() => setAdding(true)}>
          <Plus size={14} aria-hidden="true" /> New key
        </button>
      </div>
      <DataTable<SyncKey>
        tableId="sa-sync-keys"
        exportName="sync-keys"
        columns={columns}
        {...listTableProps(list)}
        emptyText="No sync keys yet."
      />
      {adding ? (
        <NewSyncKeyDialog
          onClose={() => setAdding(false)}
          onCreated={(key) => {
            setAdding(false);
            setCreated(key);
          }}
        />
      ) : null}
      {created !== null ? <SyncKeyCreatedDialog syncKey={created} onClose={() => setCreated(null)} /> : null}
    </>
  );
}
