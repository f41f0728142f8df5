// The printed migration report: one line per step with its last import's figures.
import type { ImportJob } from '../../core/records';
import { formatDateTime } from '../../kit';
import { MIGRATION_STEPS } from './migration';

const COLUMNS = ['Data', 'Status', 'File', 'Rows', 'New', 'Updated', 'Skipped', 'Failed', 'Duplicates', 'Date'];

const cell = (value: number | null | undefined) => (value === null || value === undefined ? '' : String(value));

export function MigrationReport({
  company,
  source,
  jobs,
  printedAt,
}: {
  company: string;
  source: string;
  jobs: readonly (ImportJob | null)[];
  printedAt: Date;
}) {
  return (
    <div className="mig-report">
      <h1>Migration report - {company}</h1>
      <p>
        Source: {source} · printed {formatDateTime(printedAt.toISOString())}
      </p>
      <table>
        <thead>
          <tr>
            {COLUMNS.map((c) => (
              <th key={c}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {MIGRATION_STEPS.map((step, i) => {
            const job = jobs[i] ?? null;
            return (
              <tr key={step.type}>
                <td>{step.label}</td>
                <td>{job ? job.status : 'not imported'}</td>
                <td>{job?.original_name ?? ''}</td>
                <td>{cell(job?.total_rows)}</td>
                <td>{cell(job?.imported_rows)}</td>
                <td>{cell(job?.updated_rows)}</td>
                <td>{cell(job?.skipped_rows)}</td>
                <td>{cell(job?.failed_rows)}</td>
                <td>{cell(job?.duplicate_rows)}</td>
                <td>{job?.committed_at ? formatDateTime(job.committed_at) : ''}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p>
        Reconcile: compare the stock valuation, party outstanding and item count with the old software before going live. Existing
        Quillmere data was not deleted.
      </p>
    </div>
  );
}
