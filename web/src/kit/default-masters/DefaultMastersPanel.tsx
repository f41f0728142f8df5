// The default masters as a card: which masters to copy into the shop, an optional backup first,
// and the backups taken so far. The import centre shows it compact (no hints).
import { useQueryClient } from '@tanstack/react-query';
import { Download, PackageCheck } from 'lucide-react';
import { useState } from 'react';
import { saveBlob } from '../../core/download';
import { useList } from '../../core/data';
import { apiClient, errorMessage, fetchBlob } from '../../core/http';
import { useAuth } from '../../core/session';
import { useOptionalWorkspace } from '../../core/workspace';
import { useDialogs } from '../dialogs/DialogProvider';
import { cls } from '../cls';
import { formatDateTime } from '../format/format';
import { Checkbox } from '../forms/Field';
import { ErrorState, Loading, Spinner } from '../states/States';
import { useToast } from '../toast/ToastProvider';
import {
  addedText,
  backupFileName,
  backupSizeLabel,
  grouped,
  importNote,
  importQuestion,
  offeredParts,
  type DefaultMasterKey,
  type DefaultMastersResult,
  type DefaultMastersStatus,
} from './default-masters';
import './default-masters.css';

type Running = null | 'backup' | 'direct';

export function DefaultMastersPanel({ compact = false }: { compact?: boolean }) {
  const query = useList<{ data?: DefaultMastersStatus }>('/default-masters');
  const client = useQueryClient();
  const toast = useToast();
  const dialogs = useDialogs();
  const workspace = useOptionalWorkspace();
  const { can } = useAuth();
  const [unticked, setUnticked] = useState<Partial<Record<DefaultMasterKey, boolean>>>({});
  const [running, setRunning] = useState<Running>(null);

  const status = query.data?.data;
  if (query.isLoading) return <Loading />;
  if (query.isError || !status) return <ErrorState error={query.error ?? new Error('No answer')} onRetry={() => void query.refetch()} />;

  const offered = offeredParts(status.items_mode);
  const ticked = offered.filter((p) => !unticked[p.key]);
  const importsModule = workspace?.modules.imports;
  const mayImportFiles = !!importsModule && !!workspace?.canOpen(importsModule);
  const mayDownload = can(['backup.manage', 'settings.manage']);

  async function download(id: string) {
    try {
      const { blob, filename } = await fetchBlob(`/default-masters/backups/${encodeURIComponent(id)}`);
      saveBlob(blob, backupFileName(filename, id));
    } catch (error) {
      toast.error(errorMessage(error, 'Backup download failed'));
    }
  }

  async function runImport(backup: boolean) {
    if (running) return;
    if (!ticked.length) {
      toast.info('Tick at least one master to import.');
      return;
    }
    const yes = await dialogs.confirm(
      <>
        <p>{importQuestion(ticked)}</p>
        <p className="muted small">{importNote(backup)}</p>
      </>,
      { title: 'Default masters', confirmText: backup ? 'Take backup & import' : 'Import now' },
    );
    if (!yes) return;
    setRunning(backup ? 'backup' : 'direct');
    try {
      const answer = await apiClient.post<{ data?: DefaultMastersResult }>(
        '/default-masters/import',
        { parts: ticked.map((p) => p.key), backup },
        { timeout: 0 },
      );
      const result = answer.data?.data;
      toast.success(addedText(result?.added));
      await client.invalidateQueries();
      if (backup && result?.backup?.id && mayDownload) await download(result.backup.id);
    } catch (error) {
      toast.error(errorMessage(error, 'Import failed'));
    } finally {
      setRunning(null);
    }
  }

  const disabled = !!running || !ticked.length;
  return (
    <div className={cls('card', 'default-masters', compact && 'compact')}>
      <h3 className="card-title">
        <PackageCheck size={16} /> Quillmere default masters
      </h3>
      <p className="muted">
        {status.shop.items === 0
          ? 'Your shop was created empty. Start with our ready-made masters, or bring your own from SM / Excel in the Import Center - or both.'
          : 'Add any of our ready-made masters your shop does not have yet - existing rows are kept as they are.'}
        {status.imported_items > 0 ? (
          <>
            {' Already imported: '}
            <b>{grouped(status.imported_items)}</b>
            {' medicines.'}
          </>
        ) : null}
      </p>
      {status.items_mode === 'shared' ? (
        <div className="alert alert-info">
          <b>Medicines:</b>
          {` all ${grouped(status.catalogue_items)} medicines of the Quillmere catalogue are already available - just search them in any bill, purchase or order. A medicine is added to your shop the first time you use it, so nothing needs importing.`}
        </div>
      ) : null}
      <div className="dm-parts">
        {offered.map((part) => {
          const on = !unticked[part.key];
          return (
            <div key={part.key} className={cls('dm-part', on && 'on')}>
              <Checkbox
                label={<b>{part.label}</b>}
                checked={on}
                onChange={(checked) => setUnticked((u) => ({ ...u, [part.key]: !checked }))}
              />
              {compact ? null : <div className="muted small">{part.hint}</div>}
              <div className="small">
                {grouped(status.available[part.key])} available · your shop has {grouped(status.shop[part.key])}
              </div>
            </div>
          );
        })}
      </div>
      {running ? (
        <div className="alert alert-info">Importing… a large medicine list can take a minute or two. Keep this screen open.</div>
      ) : null}
      <div className="dm-actions">
        <button
          type="button"
          className="btn btn-primary"
          title="Saves a backup of your shop data (downloaded to this computer), then imports"
          disabled={disabled}
          onClick={() => void runImport(true)}
        >
          {running === 'backup' ? <Spinner /> : null} Take backup & import
        </button>
        <button type="button" className="btn" disabled={disabled} onClick={() => void runImport(false)}>
          {running === 'direct' ? <Spinner /> : null} Import now
        </button>
        {mayImportFiles ? (
          <button type="button" className="btn btn-ghost" onClick={() => workspace?.open('imports', { source: 'samarth' })}>
            Import from SM / Excel instead
          </button>
        ) : null}
      </div>
      {status.backups.length && mayDownload ? (
        <div className="dm-backups small">
          <span className="muted">Backups taken before an import:</span>
          {status.backups.map((b) => (
            <button key={b.id} type="button" className="btn btn-ghost btn-sm" onClick={() => void download(b.id)}>
              <Download size={12} /> {formatDateTime(b.created_at)} ({backupSizeLabel(b.size)})
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
