import { Download, UploadCloud } from 'lucide-react';
import { useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { useList } from '../../core/data';
import { errorMessage } from '../../core/http';
import type { ImportJob, ImportProfile, ImportType } from '../../core/records';
import { Badge, Combobox, Field, cls, useToast, type BadgeTone } from '../../kit';
import {
  downloadImportTemplate,
  formatFileSize,
  IMPORT_ACCEPT,
  IMPORT_SOURCE_KINDS,
  uploadImport,
} from './import-api';
import { billComplete, initialChoice, progressText, sourceBadge, sourceFor, uploadOptions, type BillDetails } from './wizard';

const PROGRAM_KEYS = ['samarth', 'eco_green', 'marg', 'medivision'];

function badgeTone(source: string): BadgeTone {
  if (source === 'bill') return 'orange';
  if (PROGRAM_KEYS.includes(source)) return 'purple';
  return 'gray';
}

function today(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export interface UploadStepProps {
  types: readonly ImportType[];
  initialType: string | null;
  initialSource: string | null;
  onUploaded: (job: ImportJob, warning: string | null | undefined) => void;
}

export function UploadStep({ types, initialType, initialSource, onUploaded }: UploadStepProps) {
  const toast = useToast();
  const first = initialChoice(types, initialType, initialSource);
  const [typeKey, setTypeKey] = useState(first.type);
  const [source, setSource] = useState(first.source);
  const [profileId, setProfileId] = useState('');
  const [headerRow, setHeaderRow] = useState('');
  const [sheet, setSheet] = useState('');
  const [bill, setBill] = useState<BillDetails & { supplier_label: string }>({
    supplier_id: null,
    supplier_label: '',
    invoice_no: '',
    invoice_date: today(),
  });
  const [file, setFile] = useState<File | null>(null);
  const [over, setOver] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const type = types.find((t) => t.key === typeKey);
  const isBill = typeKey === 'purchase_bill';
  const profiles = useList<{ data?: ImportProfile[] }>(typeKey ? '/import-profiles' : null, { type: typeKey, source });
  const profileList = profiles.data?.data ?? [];
  const uploading = progress !== null;
  const missingType = initialType && !types.some((t) => t.key === initialType) ? initialType : null;

  const chooseType = (key: string) => {
    setTypeKey(key);
    setSource((s) => sourceFor(types.find((t) => t.key === key), s));
    setProfileId('');
  };

  const pick = (files: FileList | null | undefined) => {
    const chosen = files?.[0];
    if (chosen) {
      setFile(chosen);
      setError(null);
    }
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
    pick(e.dataTransfer?.files);
  };

  const ready = !!type && !!file && !uploading && (!isBill || billComplete(bill));

  const upload = async () => {
    if (!ready || !file) return;
    setError(null);
    setProgress(0);
    try {
      const answer = await uploadImport(
        {
          file,
          type: typeKey,
          source,
          profile_id: profileId || null,
          options: uploadOptions(isBill ? bill : null, headerRow, sheet),
        },
        setProgress,
      );
      toast.success(`Uploaded ${file.name} - ${answer.data.total_rows ?? 0} rows read.`);
      onUploaded(answer.data, answer.warning);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setProgress(null);
    }
  };

  const template = async () => {
    try {
      await downloadImportTemplate(typeKey);
    } catch (e) {
      toast.error(errorMessage(e));
    }
  };

  const kind = IMPORT_SOURCE_KINDS[source];
  return (
    <>
      {missingType ? (
        <div className="alert alert-info" role="status">
          The import type “{missingType}” is not available on this server yet - choose another type below.
        </div>
      ) : null}
      <section className="card">
        <h3 className="card-title">1. What are you importing?</h3>
        <div className="imp-types" role="radiogroup" aria-label="Import type">
          {types.map((t) => (
            <button
              key={t.key}
              type="button"
              role="radio"
              aria-checked={t.key === typeKey}
              className={cls('imp-type', t.key === typeKey && 'sel')}
              onClick={() => chooseType(t.key)}
            >
              <strong>{t.label}</strong>
              {t.description ? <span className="muted">{t.description}</span> : null}
              <span className="imp-type-sources">
                {t.sources.map((s) => (
                  <Badge key={s} tone={badgeTone(s)}>
                    {sourceBadge(IMPORT_SOURCE_KINDS[s]?.label, s)}
                  </Badge>
                ))}
              </span>
            </button>
          ))}
        </div>
      </section>
      <section className="card">
        <h3 className="card-title">2. Source &amp; options</h3>
        <div className="form-grid">
          <Field label="Source" hint={kind?.hint}>
            <select
              className="input"
              value={source}
              onChange={(e) => {
                setSource(e.target.value);
                setProfileId('');
              }}
            >
              {(type?.sources ?? []).map((s) => (
                <option key={s} value={s}>
                  {IMPORT_SOURCE_KINDS[s]?.label ?? s}
                </option>
              ))}
            </select>
          </Field>
          <Field
            label="Column profile"
            hint={
              profiles.error
                ? 'Could not load profiles'
                : profileList.length > 0
                  ? 'A saved mapping skips the column-mapping step.'
                  : 'No saved profiles for this type/source yet.'
            }
          >
            <select className="input" value={profileId} onChange={(e) => setProfileId(e.target.value)}>
              <option value="">(auto-detect columns)</option>
              {profileList.map((p) => (
                <option key={p.id} value={String(p.id)}>
                  {p.name}
                </option>
              ))}
            </select>
          </Field>
          <Field label="Header row" hint="Row number containing the column titles (blank = auto)">
            <input className="input" type="number" min={1} max={50} placeholder="auto" value={headerRow} onChange={(e) => setHeaderRow(e.target.value)} />
          </Field>
          <Field label="Sheet" hint="Excel sheet name or index (blank = first)">
            <input className="input" placeholder="first sheet" value={sheet} onChange={(e) => setSheet(e.target.value)} />
          </Field>
          {isBill ? (
            <>
              <Field label="Supplier" required span={2}>
                <Combobox
                  path="/suppliers"
                  value={bill.supplier_id}
                  valueLabel={bill.supplier_label}
                  placeholder="Search supplier…"
                  onChange={(id, option) =>
                    setBill((b) => ({ ...b, supplier_id: typeof id === 'number' ? id : id ? Number(id) : null, supplier_label: option?.label ?? '' }))
                  }
                />
              </Field>
              <Field label="Invoice no" required>
                <input className="input" maxLength={60} value={bill.invoice_no} onChange={(e) => setBill((b) => ({ ...b, invoice_no: e.target.value }))} />
              </Field>
              <Field label="Invoice date" required>
                <input
                  className="input"
                  type="date"
                  max={today()}
                  value={bill.invoice_date}
                  onChange={(e) => setBill((b) => ({ ...b, invoice_date: e.target.value }))}
                />
              </Field>
            </>
          ) : null}
        </div>
      </section>
      <section className="card">
        <div className="imp-card-head">
          <h3 className="card-title">3. Choose the file</h3>
          <button type="button" className="btn btn-sm" disabled={!typeKey} onClick={() => void template()}>
            <Download size={14} aria-hidden /> Download template
          </button>
        </div>
        <div
          role="button"
          tabIndex={0}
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
          {file ? (
            <>
              <strong>{file.name}</strong>
              <span className="muted">{formatFileSize(file.size)} · click to choose a different file</span>
            </>
          ) : (
            <>
              <strong>Drag &amp; drop a file here, or click to browse</strong>
              <span className="muted">Excel (.xlsx, .xls, .ods), CSV, TXT, JSON, XML · supplier bill PDF or photo (purchase bills)</span>
            </>
          )}
        </div>
        <input
          ref={input}
          type="file"
          hidden
          accept={IMPORT_ACCEPT}
          data-testid="import-file"
          onChange={(e) => {
            pick(e.target.files);
            e.target.value = '';
          }}
        />
        {uploading ? (
          <div className="imp-progress-wrap">
            <div className="imp-progress" role="progressbar" aria-valuenow={progress} aria-valuemin={0} aria-valuemax={100}>
              <span style={{ width: `${progress}%` }} />
            </div>
            <span className="muted">{progressText(progress)}</span>
          </div>
        ) : null}
        {error ? (
          <div className="alert alert-error" role="alert">
            {error}
          </div>
        ) : null}
        {isBill && file && !billComplete(bill) ? (
          <p className="imp-error-line">Select the supplier, invoice number and invoice date for a purchase bill.</p>
        ) : null}
        <div className="imp-actions">
          <button type="button" className="btn btn-primary" disabled={!ready} onClick={() => void upload()}>
            {uploading ? 'Uploading…' : 'Upload & continue'}
          </button>
        </div>
      </section>
    </>
  );
}
