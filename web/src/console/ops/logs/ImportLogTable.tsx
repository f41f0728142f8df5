import { usePaged } from '../../../core/data';
import { DataTable, StatusBadge, formatDateTime, pagedRowsProps, type Column } from '../../../kit';
import { ADMIN_BASE } from '../../api';

export interface ImportEntry {
  id: number;
  created_at: string;
  company?: { name?: string } | null;
  company_id: number;
  batch_code: string;
  type: string;
  source: string;
  trigger: string;
  status: string;
  original_name: string;
  total_rows: number;
  imported_rows?: number | null;
  updated_rows?: number | null;
  failed_rows?: number | null;
}

/** Every company's import jobs, newest first. */
export function ImportLogTable() {
  const paged = usePaged<ImportEntry>(`${ADMIN_BASE}/import-logs`, null, { per_page: 50 });
  const columns: Column<ImportEntry>[] = [
    { key: 'created_at', label: 'When', render: (r) => formatDateTime(r.created_at), csv: (r) => r.created_at },
    { key: 'company', label: 'Company', render: (r) => r.company?.name ?? `#${r.company_id}`, csv: (r) => r.company?.name ?? `#${r.company_id}` },
    { key: 'batch_code', label: 'Batch', className: 'mono' },
    { key: 'type', label: 'Type' },
    { key: 'source', label: 'Source' },
    { key: 'trigger', label: 'Trigger' },
    { key: 'status', label: 'Status', render: (r) => <StatusBadge status={r.status} />, csv: (r) => r.status },
    { key: 'original_name', label: 'File', render: (r) => <span title={r.original_name}>{r.original_name}</span>, csv: (r) => r.original_name },
    { key: 'total_rows', label: 'Rows', type: 'number' },
    { key: 'imported_rows', label: 'Imported', type: 'number' },
    { key: 'updated_rows', label: 'Updated', type: 'number' },
    { key: 'failed_rows', label: 'Failed', type: 'number' },
  ];
  return (
    <DataTable<ImportEntry>
      tableId="sa-import-logs"
      exportName="import-logs"
      columns={columns}
      {...pagedRowsProps(paged)}
      localSearch
      rowClassName={(r) => (r.status === 'failed' ? 'row-error' : undefined)}
    />
  );
}
