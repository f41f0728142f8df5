import { useState } from 'react';
import { summaryCount, type ImportJob } from '../../core/records';
import { Checkbox, Spinner, useDialogs } from '../../kit';
import { commitImport, httpCommitClient, type CommitClient } from './import-api';
import { canCommit } from './wizard';

export interface CommitStepProps {
  job: ImportJob;
  onJobChanged: (job: ImportJob) => void;
  /** A job read again in the status shown: the step stays (a commit that never arrived). */
  onJobRead?: (job: ImportJob) => void;
  onBack: () => void;
  client?: CommitClient;
}

export function CommitStep({ job, onJobChanged, onJobRead, onBack, client = httpCommitClient }: CommitStepProps) {
  const dialogs = useDialogs();
  const [apply, setApply] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const n = (name: Parameters<typeof summaryCount>[1]) => summaryCount(job, name);
  const updates = n('update');
  const committing = job.status === 'committing';

  const commit = async () => {
    const lines = [
      `${n('create')} new records will be created`,
      apply ? `${updates} existing records WILL be updated` : `${updates} existing records will be left untouched`,
      `${n('error')} error rows, ${n('duplicate')} duplicates and ${n('skip')} skipped rows will not be imported`,
    ];
    const message = (
      <>
        <p>Commit import {job.batch_code}?</p>
        <ul className="imp-ready">
          {lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      </>
    );
    const ok = await dialogs.confirm(message, {
      confirmText: 'Commit import',
      danger: apply && updates > 0,
    });
    if (!ok) return;
    setRunning(true);
    setError(null);
    try {
      setError(
        await commitImport(client, job, apply, (next) => (next.status === job.status && onJobRead ? onJobRead(next) : onJobChanged(next))),
      );
    } finally {
      setRunning(false);
    }
  };

  return (
    <section className="card">
      {committing ? (
        <div className="imp-committing" role="status">
          <Spinner size={18} /> Importing {job.total_rows ?? 0} rows… this page refreshes automatically every 2 seconds. You can leave this tab
          open and keep working in other tabs.
        </div>
      ) : (
        <>
          <h3 className="card-title">Ready to import</h3>
          <ul className="imp-ready">
            <li>{n('create')} new records will be created.</li>
            <li>Rows with errors ({n('error')}) are skipped.</li>
            <li>Duplicates ({n('duplicate')}) are skipped.</li>
            <li>Unchanged ({n('unchanged')}) are left alone.</li>
            {n('skip') > 0 ? <li>Rows you marked as skipped ({n('skip')}) are not imported.</li> : null}
          </ul>
          <Checkbox
            label={`Also apply updates to existing records (${updates} rows)`}
            checked={apply}
            disabled={running || updates === 0}
            onChange={setApply}
          />
          {apply ? (
            <div className="alert alert-warn">
              {updates} existing records will be overwritten with the values shown in the preview (old → new). This cannot be undone
              automatically.
            </div>
          ) : (
            <div className="alert alert-info">Unchecked: existing records are never overwritten - only new records are created.</div>
          )}
        </>
      )}
      {error ? (
        <div className="alert alert-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="imp-actions">
        <span className="left">
          <button type="button" className="btn" disabled={committing || running} onClick={onBack}>
            Back to preview
          </button>
        </span>
        <button type="button" className="btn btn-primary" disabled={!canCommit(job.status, running)} onClick={() => void commit()}>
          {running ? 'Committing…' : 'Commit import'}
        </button>
      </div>
    </section>
  );
}
