// Bulk purchase: many distributors' bill files uploaded at once, each read into an import job
// whose distributor, number and date the server found on the bill; ready bills are committed
// together into purchases. The second tab keeps the distributors' saved formats.
import { AlertTriangle, CheckCircle2, RefreshCw, Trash2, Upload, UploadCloud } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { errorMessage } from '../../core/http';
import type { Id } from '../../core/records';
import { useTab } from '../../core/workspace';
import { Badge, Checkbox, Combobox, PageHeader, Spinner, SubTabs, cls, formatDate, today, useDialogs, useToast } from '../../kit';
import { cancelImport, COMMIT_POLL_MS, downloadImportReport, fetchImport, formatFileSize, IMPORT_ACCEPT } from '../imports/import-api';
import {
  addFiles,
  billState,
  billsToCommit,
  chosenText,
  commitBills,
  distributorLabel,
  editable,
  entryId,
  importTabTitle,
  pickedId,
  placeOnTop,
  readPurchaseTexts,
  readStoredIds,
  rereadEntries,
  restoreEntries,
  resultLine,
  runCommit,
  saveBillDetails,
  startEdit,
  TOO_MANY_FILES,
  uploadBills,
  uploadButtonText,
  uploadedEntries,
  withJobs,
  writeStoredIds,
  type BillEdit,
  type BillEntry,
} from './bulk';
import { DistributorFormats } from './DistributorFormats';
import '../imports/imports.css';
import './bulk.css';

type View = 'bills' | 'formats';

export default function BulkPurchase() {
  const tab = useTab();
  const [view, setView] = useState<View>('bills');
  const [entries, setEntries] = useState<BillEntry[]>([]);
  const [refreshing, setRefreshing] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const restored = useRef(false);
  const wasActive = useRef(tab.active);
  const latest = useRef(entries);

  const refresh = useCallback(async () => {
    setRefreshing(true);
    try {
      const fresh = await rereadEntries(latest.current, fetchImport);
      setEntries((list) => withJobs(list, fresh));
    } finally {
      setRefreshing(false);
    }
  }, []);

  // The stored list is read back once.
  useEffect(() => {
    if (restored.current) return;
    restored.current = true;
    const ids = readStoredIds();
    if (ids.length === 0) {
      setLoaded(true);
      return;
    }
    void restoreEntries(ids, fetchImport).then((list) => {
      setEntries((now) => placeOnTop(list, now));
      setLoaded(true);
    });
  }, []);

  // Back on this tab after another: every bill is read again.
  useEffect(() => {
    if (tab.active && !wasActive.current) void refresh();
    wasActive.current = tab.active;
  }, [tab.active, refresh]);

  useEffect(() => {
    latest.current = entries;
    // Written once the stored list was read back, so that a slow restore never loses it.
    if (loaded) writeStoredIds(entries);
  }, [entries, loaded]);

  return (
    <div className="page imp-page bulk-page">
      <PageHeader
        title={
          <span className="imp-title">
            <Upload size={18} aria-hidden /> Bulk Purchase
          </span>
        }
        sub={
          <>
            <span className="bulk-sub">Upload many distributor bills at once - distributor, invoice no and date are read from each file</span>
            <SubTabs<View>
              value={view}
              onChange={setView}
              items={[
                { value: 'bills', label: 'Bills' },
                { value: 'formats', label: 'Distributor formats' },
              ]}
            />
          </>
        }
        actions={
          view === 'bills' && entries.length > 0 ? (
            <>
              <button type="button" className="btn" disabled={refreshing} onClick={() => void refresh()}>
                {refreshing ? <Spinner /> : <RefreshCw size={14} aria-hidden />} Refresh
              </button>
              <button type="button" className="btn" onClick={() => tab.open('purchase-history')}>
                Purchase History
              </button>
            </>
          ) : null
        }
      />
      {view === 'bills' ? <Bills entries={entries} setEntries={setEntries} /> : <DistributorFormats />}
    </div>
  );
}

type SetEntries = (update: (list: BillEntry[]) => BillEntry[]) => void;

function Bills({ entries, setEntries }: { entries: BillEntry[]; setEntries: SetEntries }) {
  const tab = useTab();
  const toast = useToast();
  const dialogs = useDialogs();
  const [files, setFiles] = useState<File[]>([]);
  const [over, setOver] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [supplier, setSupplier] = useState<{ id: Id; label: string } | null>(null);
  const [includeErrors, setIncludeErrors] = useState(false);
  const [committing, setCommitting] = useState(false);
  const labels = useRef(new Map<string, string>());
  const input = useRef<HTMLInputElement>(null);
  const shown = useRef(entries);

  // Bills the server is still importing (after a lost commit answer) are read again every 2 s.
  const following = !committing && entries.some((e) => e.rec?.status === 'committing');
  useEffect(() => {
    shown.current = entries;
  }, [entries]);
  useEffect(() => {
    if (!following) return undefined;
    const timer = window.setInterval(() => {
      const open = shown.current.filter((e) => e.rec?.status === 'committing');
      void rereadEntries(open, fetchImport).then((fresh) => setEntries((list) => withJobs(list, fresh)));
    }, COMMIT_POLL_MS);
    return () => window.clearInterval(timer);
  }, [following, setEntries]);

  const patch = (key: string, change: Partial<BillEntry>) =>
    setEntries((list) => list.map((e) => (e.key === key ? { ...e, ...change } : e)));

  const choose = (added: FileList | null | undefined) => {
    if (!added || added.length === 0) return;
    const next = addFiles(files, Array.from(added));
    if (next.dropped) toast.info(TOO_MANY_FILES);
    setFiles(next.files);
  };
  const openChooser = () => input.current?.click();
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      openChooser();
    }
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    choose(e.dataTransfer?.files);
  };

  const upload = async () => {
    if (files.length === 0 || progress !== null) return;
    setProgress(0);
    try {
      const results = await uploadBills(files, supplier?.id ?? null, setProgress);
      if (supplier) labels.current.set(String(supplier.id), supplier.label);
      const added = uploadedEntries(results, Date.now());
      setEntries((list) => placeOnTop(list, added));
      toast.success(`${results.filter((r) => r.ok).length} of ${files.length} file(s) read`);
      setFiles([]);
    } catch (e) {
      toast.error(errorMessage(e));
    } finally {
      setProgress(null);
    }
  };

  const edit = (entry: BillEntry, change: Partial<BillEdit>) => {
    const base = entry.edit ?? startEdit(entry, distributorLabel(entry.rec, labels.current));
    patch(entry.key, { edit: { ...base, ...change } });
  };

  const save = async (entry: BillEntry) => {
    if (!entry.rec || !entry.edit) return;
    const sent = entry.edit;
    if (sent.supplier_id !== null) labels.current.set(String(sent.supplier_id), sent.supplier_label);
    patch(entry.key, { saving: true });
    try {
      const job = await saveBillDetails(entry.rec, sent);
      patch(entry.key, { rec: job, edit: undefined, saving: false });
      toast.success(`${entry.file}: bill details saved`);
    } catch (e) {
      patch(entry.key, { saving: false });
      toast.error(errorMessage(e));
    }
  };

  const openJob = (entry: BillEntry) => {
    const id = entryId(entry);
    if (id === undefined) return;
    tab.open('imports', { importId: id }, { instanceId: `imp-${id}`, title: importTabTitle(entry.file) });
  };

  const remove = async (entry: BillEntry) => {
    if (entry.rec && editable(entry)) {
      const ok = await dialogs.confirm(`Remove ${entry.file}? The import is cancelled and nothing is imported from this file.`, {
        danger: true,
        confirmText: 'Remove',
      });
      if (!ok) return;
      try {
        await cancelImport(entry.rec.id);
      } catch (e) {
        toast.error(errorMessage(e));
        return;
      }
    }
    setEntries((list) => list.filter((e) => e.key !== entry.key));
  };

  const toCommit = billsToCommit(entries, includeErrors);
  const readyCount = entries.filter((e) => billState(e).ready).length;

  const commit = async () => {
    if (toCommit.length === 0 || committing) return;
    const ok = await dialogs.confirm(
      `Import ${toCommit.length} bill(s) as purchases? Stock, batches and supplier ledgers are updated.${includeErrors ? ' Red rows are skipped.' : ''}`,
      { confirmText: 'Import bills' },
    );
    if (!ok) return;
    const sent = toCommit.map((e) => ({ key: e.key, id: e.rec!.id, rec: e.rec! }));
    const ids = sent.map((s) => s.id);
    setCommitting(true);
    // Shown as importing while the server works.
    setEntries((list) =>
      list.map((e) => (sent.some((s) => s.key === e.key) && e.rec ? { ...e, rec: { ...e.rec, status: 'committing' }, result: undefined } : e)),
    );
    const back = () => setEntries((list) => list.map((e) => ({ ...e, rec: sent.find((s) => s.key === e.key)?.rec ?? e.rec })));
    try {
      const outcome = await runCommit(ids, includeErrors, commitBills, fetchImport);
      if (outcome.kind === 'failed') {
        back();
        toast.error(errorMessage(outcome.error));
        return;
      }
      if (outcome.kind === 'lost') {
        // The answer never came: each bill shows how the server has it now.
        setEntries((list) =>
          list.map((e) => {
            const s = sent.find((x) => x.key === e.key);
            if (!s) return e;
            return { ...e, rec: outcome.jobs.get(s.id) ?? s.rec };
          }),
        );
        return;
      }
      const texts = new Map<Id, string[]>();
      await Promise.all(
        outcome.results.filter((r) => r.ok).map(async (r) => texts.set(r.id, await readPurchaseTexts(r.id))),
      );
      setEntries((list) =>
        list.map((e) => {
          const s = sent.find((x) => x.key === e.key);
          if (!s) return e;
          const result = outcome.results.find((r) => String(r.id) === String(s.id));
          if (!result) return { ...e, rec: s.rec };
          return { ...e, rec: result.import ?? s.rec, result: resultLine(result, texts.get(result.id) ?? []) };
        }),
      );
      const okCount = outcome.results.filter((r) => r.ok).length;
      const failed = outcome.results.length - okCount;
      if (okCount > 0) toast.success(`${okCount} bill(s) imported`);
      if (failed > 0) toast.error(`${failed} bill(s) not imported - see the table`);
    } finally {
      setCommitting(false);
    }
  };

  const uploading = progress !== null;

  return (
    <>
      <section className="card">
        <div
          role="button"
          tabIndex={0}
          aria-label="Choose bill files"
          className={cls('imp-drop', over && 'over')}
          onClick={openChooser}
          onKeyDown={onKey}
          onDragOver={(e) => {
            e.preventDefault();
            setOver(true);
          }}
          onDragLeave={() => setOver(false)}
          onDrop={onDrop}
        >
          <UploadCloud size={28} aria-hidden />
          <strong>Drop up to 30 bill files here or click to choose (Excel, CSV, TXT, JSON, XML, PDF or bill photo)</strong>
          {files.length > 0 ? <span className="muted">{chosenText(files, formatFileSize)}</span> : null}
        </div>
        <input
          ref={input}
          type="file"
          multiple
          hidden
          accept={IMPORT_ACCEPT}
          data-testid="bulk-files"
          onChange={(e) => {
            choose(e.target.files);
            e.target.value = '';
          }}
        />
        <div className="bulk-upload-row">
          <span>All files are from distributor (optional):</span>
          <div className="bulk-supplier">
            <Combobox
              path="/suppliers"
              value={supplier?.id ?? null}
              valueLabel={supplier?.label ?? ''}
              placeholder="Detect from each file"
              aria-label="Distributor of all files"
              onChange={(id, option) => {
                const picked = pickedId(id);
                setSupplier(picked === null ? null : { id: picked, label: option?.label ?? '' });
              }}
            />
          </div>
          {files.length > 0 ? (
            <button type="button" className="btn" disabled={uploading} onClick={() => setFiles([])}>
              Clear
            </button>
          ) : null}
          <button type="button" className="btn btn-primary" disabled={files.length === 0 || uploading} onClick={() => void upload()}>
            {uploadButtonText(progress, files.length)}
          </button>
        </div>
      </section>
      {entries.length > 0 ? (
        <section className="card">
          <div className="table-wrap">
            <table className="table bulk-table">
              <thead>
                <tr>
                  <th>File</th>
                  <th>Distributor</th>
                  <th>Invoice no</th>
                  <th>Invoice date</th>
                  <th>Rows</th>
                  <th>Status</th>
                  <th aria-label="Actions" />
                </tr>
              </thead>
              <tbody>
                {entries.map((entry) => (
                  <BillLine
                    key={entry.key}
                    entry={entry}
                    label={distributorLabel(entry.rec, labels.current)}
                    onEdit={(change) => edit(entry, change)}
                    onSave={() => void save(entry)}
                    onOpen={() => openJob(entry)}
                    onRemove={() => void remove(entry)}
                    onReport={() => {
                      if (entry.rec) downloadImportReport(entry.rec.id, entry.rec.batch_code).catch((e: unknown) => toast.error(errorMessage(e)));
                    }}
                  />
                ))}
              </tbody>
            </table>
          </div>
          <div className="bulk-footer">
            <span>
              {entries.length} file(s) · {readyCount} ready
            </span>
            <Checkbox
              label="Also import bills with red rows (red rows are skipped)"
              checked={includeErrors}
              onChange={setIncludeErrors}
            />
            <button type="button" className="btn btn-primary" disabled={committing || toCommit.length === 0} onClick={() => void commit()}>
              {toCommit.length > 0 ? `Import ${toCommit.length} ready bill(s)` : 'Import ready bill(s)'}
            </button>
          </div>
        </section>
      ) : null}
    </>
  );
}

interface BillLineProps {
  entry: BillEntry;
  label: string;
  onEdit: (change: Partial<BillEdit>) => void;
  onSave: () => void;
  onOpen: () => void;
  onRemove: () => void;
  onReport: () => void;
}

function BillLine({ entry, label, onEdit, onSave, onOpen, onRemove, onReport }: BillLineProps) {
  const job = entry.rec;
  if (!job) {
    return (
      <tr>
        <td>{entry.file}</td>
        <td colSpan={5} className="imp-error-line">
          {entry.error ?? billState(entry).label}
        </td>
        <td>
          <button type="button" className="btn btn-sm btn-icon" title="Remove" aria-label="Remove" onClick={onRemove}>
            <Trash2 size={13} aria-hidden />
          </button>
        </td>
      </tr>
    );
  }
  const state = billState(entry);
  const options = job.options ?? {};
  const edit = entry.edit;
  const supplierId = edit ? edit.supplier_id : ((options.supplier_id as Id | null | undefined) ?? null);
  const detected = !!options.detected_supplier && supplierId !== null && String(supplierId) === String(options.supplier_id ?? '');
  const invoiceNo = edit ? edit.invoice_no : typeof options.invoice_no === 'string' ? options.invoice_no : '';
  const invoiceDate = edit ? edit.invoice_date : typeof options.invoice_date === 'string' ? options.invoice_date : '';
  const readFromBill = (flag: unknown) => (flag ? <small className="muted bulk-read">read from bill</small> : null);
  const summary = job.summary;
  const canEdit = editable(entry);

  return (
    <tr className={cls(state.label === 'Has errors' && 'row-warning')}>
      <td>
        <div>{entry.file}</div>
        <small className="mono" title={job.batch_code}>
          {job.batch_code}
        </small>
      </td>
      <td>
        {canEdit ? (
          <div className="bulk-distributor">
            <Combobox
              path="/suppliers"
              value={supplierId}
              valueLabel={edit ? edit.supplier_label : label}
              placeholder="Choose distributor"
              aria-label="Distributor"
              onChange={(id, option) => onEdit({ supplier_id: pickedId(id), supplier_label: option?.label ?? '' })}
            />
            {detected ? <Badge tone="green">detected</Badge> : null}
          </div>
        ) : (
          label || '-'
        )}
      </td>
      <td>
        {canEdit ? (
          <input aria-label="Invoice no" maxLength={60} value={invoiceNo} onChange={(e) => onEdit({ invoice_no: e.target.value })} />
        ) : (
          invoiceNo
        )}
        {readFromBill(options.detected_invoice_no)}
      </td>
      <td>
        {canEdit ? (
          <input
            aria-label="Invoice date"
            type="date"
            max={today()}
            value={invoiceDate}
            onChange={(e) => onEdit({ invoice_date: e.target.value })}
          />
        ) : (
          formatDate(invoiceDate)
        )}
        {readFromBill(options.detected_invoice_date)}
      </td>
      <td>
        <div>{job.total_rows ?? 0}</div>
        {summary ? (
          <small>
            <span className="bulk-ok">{Number(summary.valid ?? 0)}</span> · <span className="bulk-warn">{Number(summary.warning ?? 0)}</span> ·{' '}
            <span className="bulk-bad">{Number(summary.error ?? 0)}</span>
          </small>
        ) : null}
      </td>
      <td>
        <Badge tone={state.tone}>{state.label}</Badge>
        {entry.warning ? (
          <span className="bulk-dup" title={entry.warning}>
            <Badge tone="yellow">
              <AlertTriangle size={12} aria-hidden /> Duplicate file?
            </Badge>
          </span>
        ) : null}
        {entry.result ? (
          <div className={cls('bulk-result', entry.result.ok ? 'bulk-ok' : 'bulk-bad')}>
            {entry.result.ok ? <CheckCircle2 size={12} aria-hidden /> : null} {entry.result.message}
            {entry.result.purchases.map((p) => (
              <small key={p} className="muted bulk-purchase-text">
                {p}
              </small>
            ))}
          </div>
        ) : null}
      </td>
      <td className="bulk-actions">
        {edit ? (
          <button type="button" className="btn btn-sm btn-primary" disabled={entry.saving} onClick={onSave}>
            {entry.saving ? <Spinner /> : null} Save
          </button>
        ) : null}
        {canEdit ? (
          <button type="button" className="btn btn-sm" title="Open in Import Center" onClick={onOpen}>
            {state.label === 'Needs mapping' ? 'Map columns' : 'Review'}
          </button>
        ) : null}
        {job.status === 'completed' ? (
          <button type="button" className="btn btn-sm" onClick={onReport}>
            Report
          </button>
        ) : null}
        <button type="button" className="btn btn-sm btn-icon" title="Remove from list" aria-label="Remove from list" onClick={onRemove}>
          <Trash2 size={13} aria-hidden />
        </button>
      </td>
    </tr>
  );
}
