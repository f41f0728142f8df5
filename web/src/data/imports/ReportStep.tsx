import { Download } from 'lucide-react';
import { useState } from 'react';
import { errorMessage } from '../../core/http';
import type { ImportJob } from '../../core/records';
import { StatCard, StatusBadge, formatDateTime, useToast } from '../../kit';
import { downloadImportReport } from './import-api';

export interface ReportStepProps {
  job: ImportJob;
  onNew: () => void;
  onLog: () => void;
}

export function ReportStep({ job, onNew, onLog }: ReportStepProps) {
  const toast = useToast();
  const [downloading, setDownloading] = useState(false);
  const count = (v: number | null | undefined) => Number(v) || 0;

  const download = async () => {
    setDownloading(true);
    try {
      await downloadImportReport(job.id, job.batch_code);
    } catch (e) {
      toast.error(errorMessage(e));
    } finally {
      setDownloading(false);
    }
  };

  return (
    <>
      <section className="card imp-report">
        <small className="muted">Migration / Import ID</small>
        <div className="imp-batch">{job.batch_code}</div>
        <div>
          {job.original_name ?? ''} · {job.total_rows ?? 0} rows · created {formatDateTime(job.created_at)}
          {job.committed_at ? ` · committed ${formatDateTime(job.committed_at)}` : ''} <StatusBadge status={job.status} />
        </div>
      </section>
      {job.status === 'failed' ? (
        <div className="alert alert-error" role="alert">
          <strong>Import failed.</strong> {job.error || 'See the report for details.'}
        </div>
      ) : null}
      {job.status === 'cancelled' ? <div className="alert alert-info">This import was cancelled. Nothing was imported.</div> : null}
      <div className="imp-stats">
        <StatCard label="Imported (new)" value={count(job.imported_rows)} color="green" />
        <StatCard label="Updated" value={count(job.updated_rows)} color="blue" />
        <StatCard label="Skipped" value={count(job.skipped_rows)} color="slate" />
        <StatCard label="Failed" value={count(job.failed_rows)} color="red" />
        <StatCard label="Duplicates" value={count(job.duplicate_rows)} color="purple" />
      </div>
      <div className="imp-actions">
        <span className="left">
          <button type="button" className="btn" disabled={downloading} onClick={() => void download()}>
            <Download size={14} aria-hidden /> Download report CSV
          </button>
          <button type="button" className="btn" onClick={onLog}>
            View import log
          </button>
        </span>
        <button type="button" className="btn btn-primary" onClick={onNew}>
          New import
        </button>
      </div>
    </>
  );
}
