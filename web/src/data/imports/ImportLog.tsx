// Every import job of the shop, newest first; a row opens its job in the import centre.
import { ListChecks } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useList, usePaged } from '../../core/data';
import { errorMessage } from '../../core/http';
import { IMPORT_STATUSES, type ImportJob, type ImportType } from '../../core/records';
import { useTab } from '../../core/workspace';
import { DataTable, PageHeader, pagedRowsProps, useToast } from '../../kit';
import { downloadImportReport, IMPORT_SOURCE_KINDS, TYPES_STALE_MS } from './import-api';
import { importColumns } from './import-columns';
import './imports.css';

export default function ImportLog() {
  const tab = useTab();
  const toast = useToast();
  const [type, setType] = useState('');
  const [source, setSource] = useState('');
  const [status, setStatus] = useState('');
  const extra = useMemo(() => ({ type, source, status }), [type, source, status]);
  const paged = usePaged<ImportJob>('/imports', extra, { per_page: 25 });
  const types = useList<{ data?: ImportType[] }>('/imports/types', null, { staleTime: TYPES_STALE_MS });
  const typeList = useMemo(() => types.data?.data ?? [], [types.data]);

  const columns = useMemo(
    () =>
      importColumns(typeList, (job) => {
        downloadImportReport(job.id, job.batch_code).catch((e: unknown) => toast.error(errorMessage(e)));
      }),
    [typeList, toast],
  );

  const open = (job: ImportJob) => tab.open('imports', { importId: job.id }, { newInstance: true });
  const filter = (set: (v: string) => void) => (value: string) => {
    set(value);
    paged.setPage(1);
  };

  return (
    <div className="page imp-page">
      <PageHeader
        title={
          <span className="imp-title">
            <ListChecks size={18} aria-hidden /> Import Log
          </span>
        }
        sub="Every import with its Migration ID - open one to resume or view its report."
        actions={
          <button type="button" className="btn btn-primary" onClick={() => tab.open('imports', {}, { newInstance: true })}>
            New import
          </button>
        }
      >
        <select className="input" aria-label="Type" value={type} onChange={(e) => filter(setType)(e.target.value)}>
          <option value="">All types</option>
          {typeList.map((t) => (
            <option key={t.key} value={t.key}>
              {t.label}
            </option>
          ))}
        </select>
        <select className="input" aria-label="Source" value={source} onChange={(e) => filter(setSource)(e.target.value)}>
          <option value="">All sources</option>
          {Object.entries(IMPORT_SOURCE_KINDS).map(([key, kind]) => (
            <option key={key} value={key}>
              {kind.label}
            </option>
          ))}
        </select>
        <select className="input" aria-label="Status" value={status} onChange={(e) => filter(setStatus)(e.target.value)}>
          <option value="">All statuses</option>
          {IMPORT_STATUSES.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
      </PageHeader>
      <DataTable<ImportJob>
        tableId="import-log"
        exportName="import-log"
        columns={columns}
        {...pagedRowsProps(paged, { perPageChoice: true })}
        onRowOpen={open}
        emptyText="No imports yet."
      />
    </div>
  );
}
