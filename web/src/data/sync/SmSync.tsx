// The daily sync with the shop's old pharmacy program: one upload card per type its exports
// feed, the program's column profiles, the uploader tokens and the program's recent imports.
import { RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useList, usePaged } from '../../core/data';
import { errorMessage } from '../../core/http';
import type { ImportJob, ImportType } from '../../core/records';
import { useTab } from '../../core/workspace';
import { DataTable, ErrorState, Loading, PageHeader, useToast } from '../../kit';
import { downloadImportReport, TYPES_STALE_MS } from '../imports/import-api';
import { importColumns } from '../imports/import-columns';
import { SyncProfiles, SyncSteps, SyncUploadCard } from './SyncParts';
import { SyncTokens } from './SyncTokens';
import { SYNC_PROGRAMS, syncProgram, type SyncStatus } from './sync';
import './sync.css';

export default function SmSync() {
  const tab = useTab();
  const toast = useToast();
  const { setTitle } = tab;
  const [programKey, setProgramKey] = useState(() => syncProgram(tab.params.software));
  const program = SYNC_PROGRAMS.find((p) => p.key === programKey) ?? SYNC_PROGRAMS[0];

  // Reopening the tab with a program chooses it again.
  const paramSoftware = tab.params.software;
  useEffect(() => {
    if (paramSoftware !== undefined) setProgramKey(syncProgram(paramSoftware));
  }, [paramSoftware, tab.nonce]);
  useEffect(() => setTitle(`Daily Sync - ${program.label}`), [setTitle, program.label]);

  const status = useList<{ data?: SyncStatus }>('/samarth/status', { software: program.key });
  const types = useList<{ data?: ImportType[] }>('/imports/types', null, { staleTime: TYPES_STALE_MS });
  const recent = usePaged<ImportJob>('/imports', { source: program.key }, { per_page: 10 });
  const typeList = useMemo(() => types.data?.data ?? [], [types.data]);
  const data = status.data?.data;
  const inbox = data?.inbox_path ?? '';
  const profiles = useMemo(() => (data?.profiles ?? []).filter((p) => p.source === program.key), [data?.profiles, program.key]);
  const columns = useMemo(
    () =>
      importColumns(
        typeList,
        (job) => {
          downloadImportReport(job.id, job.batch_code).catch((e: unknown) => toast.error(errorMessage(e)));
        },
        true,
      ).map((c) => ({ ...c, sortable: false })),
    [typeList, toast],
  );
  const reload = () => {
    void status.refetch();
    void types.refetch();
    void recent.query.refetch();
  };

  let body;
  if (status.isLoading || types.isLoading) body = <Loading />;
  else if (status.error || types.error)
    body = <ErrorState error={status.error ?? types.error} onRetry={() => (void status.refetch(), void types.refetch())} />;
  else
    body = (
      <>
        <div className="sam-cards">
          {typeList
            .filter((t) => t.sources.includes(program.key))
            .map((t) => (
              <SyncUploadCard key={t.key} type={t} program={program} status={data} />
            ))}
        </div>
        <SyncProfiles profiles={profiles} types={typeList} program={program} />
        <SyncTokens tokens={data?.tokens ?? []} label={program.label} program={program.key} inbox={inbox} />
      </>
    );

  return (
    <div className="page sam-page">
      <PageHeader
        title={
          <span className="sam-title">
            Daily Sync
            <button type="button" className="btn btn-icon" aria-label="Refresh" title="Refresh" onClick={reload}>
              <RefreshCw size={14} aria-hidden />
            </button>
          </span>
        }
        sub={`Import daily exports from ${program.label} pharmacy software - safely, without overwriting your data.`}
        actions={
          <button type="button" className="btn" onClick={() => tab.open('import-log')}>
            Import log
          </button>
        }
      />
      <div className="sam-programs" role="radiogroup" aria-label="Old software">
        <span>Old software:</span>
        {SYNC_PROGRAMS.map((p) => (
          <button
            key={p.key}
            type="button"
            role="radio"
            aria-checked={p.key === program.key}
            className={p.key === program.key ? 'btn btn-primary' : 'btn'}
            onClick={() => setProgramKey(p.key)}
          >
            {p.label}
          </button>
        ))}
      </div>
      <SyncSteps program={program} />
      {body}
      <section className="card sam-section">
        <h3>Recent {program.label} imports</h3>
        <DataTable<ImportJob>
          tableId="samarth-recent"
          columns={columns}
          rows={recent.rows}
          loading={recent.query.isLoading}
          fetching={recent.query.isFetching}
          error={recent.query.error ?? undefined}
          onRetry={() => void recent.query.refetch()}
          onRowOpen={(job) => tab.open('imports', { importId: job.id }, { newInstance: true })}
          pagination={{
            page: recent.page,
            lastPage: recent.lastPage,
            total: recent.total,
            perPage: recent.perPage,
            onPage: recent.setPage,
            onPerPage: recent.setPerPage,
          }}
          emptyText={`No ${program.label} imports yet.`}
        />
      </section>
    </div>
  );
}
