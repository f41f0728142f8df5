import { Download } from 'lucide-react';
import { useList } from '../../core/data';
import { errorMessage, fetchBlob } from '../../core/http';
import { DataTable, listTableProps, formatBackupSize, formatDateTime, saveBlob, useToast, type Column } from '../../kit';
import { ADMIN_BASE } from '../api';
import { shopName, type ReceivedBackup } from './backups';

const LIST = `${ADMIN_BASE}/cloud-backups/received`;

/** What the shops' servers sent, newest first as the server lists them. */
export function ReceivedBackupsTab({ companyId }: { companyId?: number }) {
  const list = useList<{ data: ReceivedBackup[] }>(LIST, { company_id: companyId });
  const toast = useToast();

  const download = async (row: ReceivedBackup) => {
    try {
      const { blob } = await fetchBlob(`${LIST}/${row.id}/download`);
      saveBlob(blob, row.filename);
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const columns: Column<ReceivedBackup>[] = [
    { key: 'created_at', label: 'Received', render: (r) => formatDateTime(r.created_at), csv: (r) => r.created_at },
    { key: 'company', label: 'Shop', render: (r) => shopName(r), csv: (r) => shopName(r) },
    { key: 'filename', label: 'File' },
    { key: 'source', label: 'From' },
    { key: 'size', label: 'Size', align: 'right', render: (r) => formatBackupSize(r.size), csv: (r) => Number(r.size ?? 0) },
    {
      key: 'actions',
      label: '',
      width: 50,
      align: 'right',
      csv: () => '',
      render: (r) => (
        <button type="button" className="btn btn-sm" aria-label="Download" title="Download" onClick={() => void download(r)}>
          <Download size={14} aria-hidden="true" />
        </button>
      ),
    },
  ];

  return (
    <DataTable<ReceivedBackup>
      tableId="sa-cloud-received"
      exportName="received-backups"
      columns={columns}
      {...listTableProps(list)}
      emptyText="Nothing received yet."
    />
  );
}
