// Guides a shop moving from another pharmacy program through the eight imports a move needs,
// with each step's last import, the reconciling reports and a printed migration report.
import { useQueries } from '@tanstack/react-query';
import { CheckCircle2, Circle, MoveRight, Printer } from 'lucide-react';
import { useMemo, useState } from 'react';
import { apiClient } from '../../core/http';
import type { ImportJob } from '../../core/records';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import { Badge, PageHeader, printHtml, type BadgeTone } from '../../kit';
import { MigrationReport } from './MigrationReport';
import {
  MIGRATION_SOURCES,
  MIGRATION_STEPS,
  firstJob,
  lastImport,
  lastImportParams,
  readMigrationSource,
  saveMigrationSource,
  stepDone,
} from './migration';
import './migration.css';

/** Green for completed, red for failed, yellow for anything else. */
export function jobTone(status: string): BadgeTone {
  if (status === 'completed') return 'green';
  if (status === 'failed') return 'red';
  return 'yellow';
}

async function fetchLastImport(type: string, signal: AbortSignal): Promise<ImportJob | null> {
  const params = lastImportParams(type);
  const completed = firstJob((await apiClient.get<{ data?: ImportJob[] }>('/imports', { params: params.completed, signal })).data);
  if (completed) return completed;
  return lastImport(null, firstJob((await apiClient.get<{ data?: ImportJob[] }>('/imports', { params: params.newest, signal })).data));
}

const counts = (job: ImportJob) =>
  `${Number(job.imported_rows) || 0} / ${Number(job.updated_rows) || 0} / ${Number(job.skipped_rows) || 0} / ${Number(job.failed_rows) || 0}`;

export default function MigrationAssistant() {
  const tab = useTab();
  const { session } = useAuth();
  const companyId = session?.company?.id ?? 0;
  const [source, setSource] = useState(() => readMigrationSource(companyId));
  const results = useQueries({
    queries: MIGRATION_STEPS.map((step) => ({
      // Under the /imports prefix: a finished import anywhere refreshes the steps.
      queryKey: ['/imports', { last_of_type: step.type }],
      queryFn: ({ signal }: { signal: AbortSignal }) => fetchLastImport(step.type, signal),
    })),
  });
  const jobs = useMemo(() => results.map((r) => r.data ?? null), [results]);
  const done = jobs.filter(stepDone).length;

  const choose = (key: string) => {
    const next = MIGRATION_SOURCES.find((s) => s.key === key) ?? MIGRATION_SOURCES[0];
    setSource(next);
    saveMigrationSource(companyId, next.key);
  };
  const openImport = (params: Record<string, unknown>) => tab.open('imports', params, { newInstance: true });
  const printReport = () =>
    printHtml(<MigrationReport company={session?.company?.name ?? ''} source={source.label} jobs={jobs} printedAt={new Date()} />, {
      pageSize: 'A4 landscape',
      margin: '0mm',
      title: 'Migration report',
    });

  return (
    <div className="page mig-page">
      <PageHeader
        title={
          <span className="mig-title">
            <MoveRight size={18} aria-hidden /> Software Migration Assistant
          </span>
        }
        sub={`${done} of 8 steps imported · nothing in Quillmere is deleted or overwritten without your review`}
        actions={
          <button type="button" className="btn" onClick={printReport}>
            <Printer size={14} aria-hidden /> Final report
          </button>
        }
      />

      <section className="card mig-card">
        <h3>1. Select source</h3>
        <div className="mig-sources" role="group" aria-label="Source">
          {MIGRATION_SOURCES.map((s) => (
            <button
              key={s.key}
              type="button"
              className={s.key === source.key ? 'btn btn-primary' : 'btn'}
              aria-pressed={s.key === source.key}
              onClick={() => choose(s.key)}
            >
              {s.label}
            </button>
          ))}
        </div>
        <p className="muted">{source.note}</p>
      </section>

      <section className="card mig-card">
        <h3>2 – 9. Upload, detect format, map fields, detect duplicates, validate, preview, import</h3>
        <p className="muted">
          Each step opens the Import Center: it detects the file format and columns, shows duplicates and errors row by row, and imports
          only after you confirm the preview.
        </p>
        <div className="table-wrap">
          <table className="table mig-steps">
            <thead>
              <tr>
                <th aria-label="Done" />
                <th>Data</th>
                <th>Why</th>
                <th>Last import</th>
                <th>Rows (new / updated / skipped / failed)</th>
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {MIGRATION_STEPS.map((step, i) => {
                const job = jobs[i];
                return (
                  <tr key={step.type} data-step={step.type}>
                    <td>
                      {stepDone(job) ? (
                        <CheckCircle2 size={16} className="mig-done" aria-label="Done" />
                      ) : (
                        <Circle size={16} className="mig-open" aria-label="Not done" />
                      )}
                    </td>
                    <td>{`${i + 1}. ${step.label}`}</td>
                    <td className="muted">{step.why}</td>
                    <td>
                      {job ? (
                        <span className="mig-last">
                          <Badge tone={jobTone(job.status)}>{job.status}</Badge> {job.original_name ?? ''}
                        </span>
                      ) : (
                        '-'
                      )}
                    </td>
                    <td>{job ? counts(job) : ''}</td>
                    <td className="mig-actions">
                      <button type="button" className="btn btn-sm" onClick={() => openImport({ type: step.type, source: source.importSource })}>
                        Import
                      </button>
                      {job && (
                        <button type="button" className="btn btn-sm" onClick={() => openImport({ importId: job.id })}>
                          Open
                        </button>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      </section>

      <section className="card mig-card">
        <h3>10. Reconcile &amp; final report</h3>
        <div className="mig-buttons">
          <button type="button" className="btn" onClick={() => tab.open('reports', { report: 'stock-valuation' })}>
            Stock valuation
          </button>
          <button type="button" className="btn" onClick={() => tab.open('reports', { report: 'outstanding' })}>
            Party outstanding
          </button>
          <button type="button" className="btn" onClick={() => tab.open('stock')}>
            Stock
          </button>
          <button type="button" className="btn" onClick={() => tab.open('import-log')}>
            Import log
          </button>
          <button type="button" className="btn btn-primary" onClick={printReport}>
            <Printer size={14} aria-hidden /> Print final report
          </button>
        </div>
      </section>

      {source.key !== 'other' && (
        <section className="card mig-card">
          <h3>Familiar workflow</h3>
          <p>Switch menus, screen names and shortcuts to a {source.label}-style layout for your staff (your data stays the same).</p>
          <div className="mig-buttons">
            <button type="button" className="btn" onClick={() => tab.open('compatibility')}>
              UI &amp; Compatibility settings
            </button>
            <button type="button" className="btn" onClick={() => tab.open('samarth', { software: source.key })}>
              Daily {source.label} sync
            </button>
          </div>
        </section>
      )}
    </div>
  );
}

