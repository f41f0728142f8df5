// The import centre: one file becomes one import job, taken from upload through mapping,
// preview and commit to its report.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FileInput, ListChecks } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { ImportJob, ImportType } from '../../core/records';
import { useDirty, useTab } from '../../core/workspace';
import { DefaultMastersPanel } from '../../kit/default-masters';
import { ErrorState, Loading, PageHeader, StatusBadge, useDialogs, useToast } from '../../kit';
import { cancelImport, COMMIT_POLL_MS, TYPES_STALE_MS } from './import-api';
import { ImportStepper } from './ImportStepper';
import { CommitStep } from './CommitStep';
import { MappingStep } from './MappingStep';
import { PreviewStep } from './PreviewStep';
import { ReportStep } from './ReportStep';
import { UploadStep } from './UploadStep';
import { canCancel, followStatus, newImport, openWizard, reopenWizard, takeJob, wizardDirty, type WizardState } from './wizard';
import './imports.css';

export function jobKey(id: number | null): readonly unknown[] {
  return [`/imports/${id ?? ''}`, 'wizard'];
}

/** The type list, kept fresh for five minutes. */
export function useImportTypes() {
  return useList<{ data?: ImportType[] }>('/imports/types', null, { staleTime: TYPES_STALE_MS });
}

export default function ImportCenter() {
  const tab = useTab();
  const client = useQueryClient();
  const toast = useToast();
  const dialogs = useDialogs();
  const [state, setState] = useState<WizardState>(() => openWizard(tab.params));
  const [cancelling, setCancelling] = useState(false);
  const [uploadKey, setUploadKey] = useState(0);
  const firstNonce = useRef(tab.nonce);

  useEffect(() => {
    if (tab.nonce === firstNonce.current) return;
    firstNonce.current = tab.nonce;
    setState((s) => reopenWizard(s, tab.params));
    setUploadKey((k) => k + 1);
  }, [tab.nonce, tab.params]);

  const types = useImportTypes();
  const typeList = types.data?.data ?? [];
  const jobQuery = useQuery<ImportJob>({
    queryKey: jobKey(state.jobId),
    queryFn: async ({ signal }) => (await apiClient.get<{ data: ImportJob }>(`/imports/${state.jobId}`, { signal })).data.data,
    enabled: state.jobId !== null,
    refetchInterval: (query) => (query.state.data?.status === 'committing' ? COMMIT_POLL_MS : false),
  });
  const job = state.jobId !== null ? jobQuery.data ?? null : null;

  useEffect(() => {
    if (job && job.id === state.jobId) setState((s) => followStatus(s, job.status));
  }, [job, state.jobId]);

  const invalidateLists = useCallback(() => {
    void client.invalidateQueries({
      predicate: (q) => q.queryKey[0] === '/imports' || q.queryKey[0] === '/samarth/status',
    });
  }, [client]);

  const jobChanged = useCallback(
    (next: ImportJob) => {
      client.setQueryData(jobKey(next.id), next);
      setState((s) => takeJob(s, next));
      invalidateLists();
    },
    [client, invalidateLists],
  );

  const jobUploaded = useCallback(
    (next: ImportJob, warning: string | null | undefined) => {
      client.setQueryData(jobKey(next.id), next);
      setState((s) => takeJob(s, next, warning ?? null));
      invalidateLists();
    },
    [client, invalidateLists],
  );

  const jobRead = useCallback((next: ImportJob) => client.setQueryData(jobKey(next.id), next), [client]);

  const type = typeList.find((t) => t.key === job?.type);
  const title = job ? `Import ${job.batch_code}` : 'Import Center';
  const { setTitle } = tab;
  useEffect(() => setTitle(title), [setTitle, title]);
  useDirty(!!job && wizardDirty(state.step, job.status));

  const cancel = async () => {
    if (!job) return;
    const ok = await dialogs.confirm(`Cancel import ${job.batch_code}? Nothing will be imported from this file.`, {
      danger: true,
      confirmText: 'Cancel import',
    });
    if (!ok) return;
    setCancelling(true);
    try {
      const answered = await cancelImport(job.id);
      if (answered) jobChanged(answered);
      else await jobQuery.refetch();
      setState((s) => ({ ...s, warning: null }));
      toast.success('Import cancelled.');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setCancelling(false);
    }
  };

  const startNew = () => {
    setState((s) => newImport(s, job));
    setUploadKey((k) => k + 1);
  };

  const sub = job ? (
    <span className="imp-sub">
      {job.batch_code} · {type?.label ?? job.type} · {job.source} · {job.original_name ?? ''} <StatusBadge status={job.status} />
    </span>
  ) : (
    'Import masters, stock, bills and history safely - nothing is overwritten unless you allow it.'
  );

  let body: ReactNode;
  if (state.step <= 1 || state.jobId === null) {
    if (types.isLoading) body = <Loading />;
    else if (types.error) body = <ErrorState error={types.error} onRetry={() => void types.refetch()} />;
    else
      body = (
        <UploadStep
          key={`${uploadKey}:${state.initialType ?? ''}:${state.initialSource ?? ''}:${tab.nonce}`}
          types={typeList}
          initialType={state.initialType}
          initialSource={state.initialSource}
          onUploaded={jobUploaded}
        />
      );
  } else if (!job) {
    body = jobQuery.error ? <ErrorState error={jobQuery.error} onRetry={() => void jobQuery.refetch()} /> : <Loading label="Loading import…" />;
  } else if ((state.step === 2 || state.step === 3) && !type) {
    body = types.error ? (
      <ErrorState error={types.error} onRetry={() => void types.refetch()} />
    ) : types.isLoading ? (
      <Loading />
    ) : (
      <div className="alert alert-warn">The import type “{job.type}” is not available on this server yet.</div>
    );
  } else if (state.step === 2 && type) {
    body = <MappingStep job={job} type={type} onJobChanged={jobChanged} />;
  } else if (state.step === 3 && type) {
    body = (
      <PreviewStep
        job={job}
        type={type}
        onJobChanged={jobChanged}
        onBack={() => setState((s) => ({ ...s, step: 2 }))}
        onContinue={() => setState((s) => ({ ...s, step: 4 }))}
      />
    );
  } else if (state.step === 4) {
    body = (
      <CommitStep job={job} onJobChanged={jobChanged} onJobRead={jobRead} onBack={() => setState((s) => ({ ...s, step: 3 }))} />
    );
  } else {
    body = <ReportStep job={job} onNew={startNew} onLog={() => tab.open('import-log')} />;
  }

  return (
    <div className="page imp-page">
      <PageHeader
        title={
          <span className="imp-title">
            <FileInput size={18} aria-hidden /> Import Center
          </span>
        }
        sub={sub}
        actions={
          <>
            {job && canCancel(state.step, job.status) ? (
              <button type="button" className="btn btn-danger" disabled={cancelling} onClick={() => void cancel()}>
                Cancel import
              </button>
            ) : null}
            <button type="button" className="btn" onClick={() => tab.open('import-log')}>
              <ListChecks size={14} aria-hidden /> Import log
            </button>
          </>
        }
      />
      {!job && state.step <= 1 ? <DefaultMastersPanel compact /> : null}
      <ImportStepper step={state.step} />
      {state.warning && job && (state.step === 2 || state.step === 3) ? (
        <div className="alert alert-warn imp-dup" role="alert">
          <span>
            <strong>Possible duplicate file:</strong> {state.warning}
          </span>
          <span className="imp-dup-actions">
            <button type="button" className="btn btn-sm" onClick={() => setState((s) => ({ ...s, warning: null }))}>
              Continue anyway
            </button>
            <button type="button" className="btn btn-sm btn-danger" onClick={() => void cancel()}>
              Cancel this import
            </button>
          </span>
        </div>
      ) : null}
      {body}
    </div>
  );
}
