import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { summaryCount, type ImportJob, type ImportRow, type ImportType } from '../../core/records';
import { Badge, ErrorState, Loading, Spinner, cls, useToast } from '../../kit';
import { cellText, fetchImport } from './import-api';
import { EditRowDialog } from './EditRowDialog';
import { ROW_BADGES, ROW_FILTERS, ROWS_PER_PAGE, type RowFilter } from './wizard';

export function RowBadge({ value }: { value: string }) {
  const badge = ROW_BADGES[value];
  return <Badge tone={badge?.tone ?? 'gray'}>{badge?.label ?? value}</Badge>;
}

interface RowsPage {
  data?: ImportRow[];
  total?: number;
  last_page?: number;
}

export interface PreviewStepProps {
  job: ImportJob;
  type: ImportType;
  onJobChanged: (job: ImportJob) => void;
  onBack: () => void;
  onContinue: () => void;
}

function Changes({ row, type }: { row: ImportRow; type: ImportType }) {
  if (row.action !== 'update' || !row.changes) return null;
  return (
    <>
      {Object.entries(row.changes).map(([key, pair]) => {
        const label = type.fields.find((f) => f.key === key)?.label ?? key;
        const [before, after] = Array.isArray(pair) ? pair : [undefined, undefined];
        return (
          <div key={key}>
            {label}: <span className="imp-old">{cellText(before) || '∅'}</span> → <span className="imp-new">{cellText(after) || '∅'}</span>
          </div>
        );
      })}
    </>
  );
}

export function PreviewStep({ job, type, onJobChanged, onBack, onContinue }: PreviewStepProps) {
  const toast = useToast();
  const [filter, setFilter] = useState<RowFilter | null>(null);
  const [page, setPage] = useState(1);
  const [busyRow, setBusyRow] = useState<number | null>(null);
  const [editing, setEditing] = useState<ImportRow | null>(null);
  const params = { page, per_page: ROWS_PER_PAGE, ...(filter ? { [filter.kind]: filter.value } : {}) };
  const rows = useList<RowsPage>(`/imports/${job.id}/rows`, params);
  const list = rows.data?.data ?? [];
  const lastPage = Math.max(1, Number(rows.data?.last_page) || 1);
  const total = Number(rows.data?.total) || 0;

  const mapped = type.fields.filter((f) => !!job.mapping?.[f.key]);
  const fields = mapped.length > 0 ? mapped : type.fields;

  const choose = (next: RowFilter | null) => {
    setFilter((current) => (next && current && current.kind === next.kind && current.value === next.value ? null : next));
    setPage(1);
  };

  const refreshJob = async () => onJobChanged(await fetchImport(job.id));

  const toggleSkip = async (row: ImportRow) => {
    setBusyRow(row.id);
    try {
      await apiClient.patch(`/imports/${job.id}/rows/${row.id}`, { skip: row.action !== 'skip' });
      await rows.refetch();
      await refreshJob();
    } catch (e) {
      toast.error(errorMessage(e));
    } finally {
      setBusyRow(null);
    }
  };

  return (
    <section className="card">
      <div className="imp-chips" role="group" aria-label="Row filter">
        <button type="button" className={cls('imp-chip', !filter && 'active')} onClick={() => choose(null)}>
          All {job.total_rows ?? 0}
        </button>
        {ROW_FILTERS.map((f) => {
          const active = filter?.kind === f.kind && filter.value === f.value;
          return (
            <button
              key={`${f.kind}:${f.value}`}
              type="button"
              className={cls('imp-chip', `tone-${f.tone}`, active && 'active')}
              title={`Show ${f.label.toLowerCase()} rows`}
              aria-pressed={active}
              onClick={() => choose(f)}
            >
              {f.label} {summaryCount(job, f.value as never)}
            </button>
          );
        })}
        {rows.isFetching ? <Spinner /> : null}
      </div>
      {rows.isLoading ? (
        <Loading label="Loading rows…" />
      ) : rows.error ? (
        <ErrorState error={rows.error} onRetry={() => void rows.refetch()} />
      ) : list.length === 0 ? (
        <div className="state state-empty">No rows match this filter.</div>
      ) : (
        <div className="imp-scroll tall">
          <table className="imp-rows">
            <thead>
              <tr>
                <th>Row</th>
                <th>Status</th>
                <th>Action</th>
                {fields.map((f) => (
                  <th key={f.key}>{f.label}</th>
                ))}
                <th>Messages</th>
                <th>Changes</th>
                <th aria-label="Row actions" />
              </tr>
            </thead>
            <tbody>
              {list.map((row) => (
                <tr key={row.id} className={cls(row.action === 'skip' && 'row-skipped')}>
                  <td>{row.row_number}</td>
                  <td>
                    <RowBadge value={row.status} />
                  </td>
                  <td>
                    <RowBadge value={row.action} />
                  </td>
                  {fields.map((f) => (
                    <td key={f.key}>{cellText(row.data?.[f.key])}</td>
                  ))}
                  <td className="imp-wrap">{(row.messages ?? []).join('; ')}</td>
                  <td className="imp-wrap">
                    <Changes row={row} type={type} />
                  </td>
                  <td>
                    <span className="imp-row-actions">
                    <button type="button" className="btn btn-sm" title="Edit row values" onClick={() => setEditing(row)}>
                      Edit
                    </button>
                    <button
                      type="button"
                      className="btn btn-sm"
                      disabled={busyRow === row.id}
                      title={row.action === 'skip' ? 'Include this row again' : 'Do not import this row'}
                      onClick={() => void toggleSkip(row)}
                    >
                      {row.action === 'skip' ? 'Unskip' : 'Skip'}
                    </button>
                    </span>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {lastPage > 1 ? (
        <div className="imp-pager">
          <button type="button" className="icon-btn" aria-label="Previous page" disabled={page <= 1} onClick={() => setPage(page - 1)}>
            <ChevronLeft size={16} />
          </button>
          <span>
            Page {page} of {lastPage} · {total} rows
          </span>
          <button type="button" className="icon-btn" aria-label="Next page" disabled={page >= lastPage} onClick={() => setPage(page + 1)}>
            <ChevronRight size={16} />
          </button>
        </div>
      ) : null}
      <div className="imp-actions">
        <span className="left">
          <button type="button" className="btn" onClick={onBack}>
            Back to mapping
          </button>
        </span>
        <span className="muted">
          {summaryCount(job, 'create')} new · {summaryCount(job, 'update')} updates · {summaryCount(job, 'error')} errors
        </span>
        <button type="button" className="btn btn-primary" onClick={onContinue}>
          Continue to commit
        </button>
      </div>
      {editing ? (
        <EditRowDialog
          jobId={job.id}
          row={editing}
          type={type}
          onClose={() => setEditing(null)}
          onSaved={async () => {
            setEditing(null);
            await rows.refetch();
            await refreshJob().catch(() => undefined);
          }}
        />
      ) : null}
    </section>
  );
}
