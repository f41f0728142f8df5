import { Download } from 'lucide-react';
import type { ImportJob, ImportType } from '../../core/records';
import { StatusBadge, formatDateTime, type Column } from '../../kit';

/** The table columns of import jobs, shared by the import log and the daily sync. */
export function importColumns(
  types: readonly ImportType[],
  onReport: (job: ImportJob) => void,
  compact = false,
): Column<ImportJob>[] {
  const label = (key: string) => types.find((t) => t.key === key)?.label ?? key;
  const count = (key: keyof ImportJob, text: string, hidden = false): Column<ImportJob> => ({
    key,
    label: text,
    type: 'number',
    align: 'right',
    render: (job) => String(Number(job[key]) || 0),
    csv: (job) => Number(job[key]) || 0,
    ...(hidden ? { hidden } : {}),
  });
  const columns: Column<ImportJob>[] = [
    { key: 'batch_code', label: 'Import ID', render: (job) => <span className="mono">{job.batch_code}</span>, csv: (job) => job.batch_code },
    { key: 'type', label: 'Type', render: (job) => label(job.type), csv: (job) => job.type },
    { key: 'source', label: 'Source', render: (job) => job.source, csv: (job) => job.source },
    { key: 'trigger', label: 'Trigger', render: (job) => job.trigger ?? '', csv: (job) => job.trigger ?? '' },
    { key: 'original_name', label: 'File', render: (job) => job.original_name ?? '', csv: (job) => job.original_name ?? '' },
    { key: 'status', label: 'Status', render: (job) => <StatusBadge status={job.status} />, csv: (job) => job.status },
    count('total_rows', 'Rows'),
    count('imported_rows', 'Imported'),
    count('updated_rows', 'Updated'),
    count('skipped_rows', 'Skipped'),
    count('failed_rows', 'Failed'),
    count('duplicate_rows', 'Dup.'),
    { key: 'created_at', label: 'Created', render: (job) => formatDateTime(job.created_at), csv: (job) => job.created_at ?? '' },
    {
      key: 'actions',
      label: '',
      csv: () => '',
      render: (job) => (
        <button
          type="button"
          className="btn btn-sm"
          title="Download report CSV"
          onClick={(e) => {
            e.stopPropagation();
            onReport(job);
          }}
          onDoubleClick={(e) => e.stopPropagation()}
        >
          <Download size={13} aria-hidden /> Report CSV
        </button>
      ),
    },
  ];
  if (!compact) return columns;
  return columns.filter((c) => !['trigger', 'original_name', 'duplicate_rows'].includes(c.key));
}
