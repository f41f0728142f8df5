import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { ImportJob, ImportType } from '../../core/records';
import { Field, cls } from '../../kit';
import { cellText, IMPORT_SOURCES, MAPPING_TIMEOUT_MS } from './import-api';
import { columnsUsedTwice, initialMapping, mappedCount, mappingBody, missingText, unmappedRequired, type MappingChoice } from './wizard';

const BILL_TYPES = ['purchase_bill', 'purchase_history'];

export interface MappingStepProps {
  job: ImportJob;
  type: ImportType;
  onJobChanged: (job: ImportJob) => void;
}

export function MappingStep({ job, type, onJobChanged }: MappingStepProps) {
  const headers = job.headers ?? [];
  const samples = job.sample_rows ?? [];
  const [mapping, setMapping] = useState<MappingChoice>(() => initialMapping(type.fields, job));
  const [profile, setProfile] = useState('');
  const [headerRow, setHeaderRow] = useState(() => (job.options?.header_row ? String(job.options.header_row) : ''));
  const [sheet, setSheet] = useState(() => (job.options?.sheet !== null && job.options?.sheet !== undefined ? String(job.options.sheet) : ''));
  const client = useQueryClient();
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const twice = columnsUsedTwice(mapping);
  const missing = unmappedRequired(type.fields, mapping);
  const program = IMPORT_SOURCES.find((s) => s.key === job.source);
  const isBillType = BILL_TYPES.includes(job.type);
  const billHint = isBillType && profile.trim() !== '' && !!job.options?.supplier_id;

  const send = async () => {
    setSending(true);
    setError(null);
    try {
      const body = mappingBody(type.fields, mapping, job.options, headerRow, sheet, profile);
      const answer = await apiClient.put<{ data: ImportJob }>(`/imports/${job.id}/mapping`, body, { timeout: MAPPING_TIMEOUT_MS });
      // A saved profile is offered by the next upload at once.
      if (body.save_profile) void invalidatePrefixes(client, '/import-profiles');
      onJobChanged(answer.data.data);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setSending(false);
    }
  };

  return (
    <>
      <section className="card">
        <div className="imp-card-head">
          <h3 className="card-title">Map file columns to {type.label} fields</h3>
          <span className="muted">
            {mappedCount(mapping)} of {type.fields.length} fields mapped · {headers.length} columns in file · {job.total_rows ?? 0} rows
          </span>
        </div>
        {headers.length === 0 ? (
          <div className="alert alert-warn">No column headers were detected. Try setting the header row or sheet below and re-applying.</div>
        ) : null}
        <div className="imp-scroll">
          <table className="imp-map">
            <thead>
              <tr>
                <th>Field</th>
                <th>Type</th>
                <th>File column</th>
                <th>Sample value (row 1)</th>
              </tr>
            </thead>
            <tbody>
              {type.fields.map((field) => {
                const column = mapping[field.key] ?? '';
                const sample = column ? cellText(samples[0]?.[column]) : '';
                return (
                  <tr key={field.key} className={cls(field.required && !column && 'unmapped-req')}>
                    <td>
                      {field.label}
                      {field.required ? (
                        <span className="req" title="required">
                          *
                        </span>
                      ) : null}
                      <div className="mono imp-key">{field.key}</div>
                    </td>
                    <td>{field.type || 'text'}</td>
                    <td>
                      <select
                        className="input"
                        aria-label={`Column for ${field.label}`}
                        value={column}
                        onChange={(e) => setMapping((m) => ({ ...m, [field.key]: e.target.value }))}
                      >
                        <option value="">- not mapped -</option>
                        {headers.map((h) => (
                          <option key={h} value={h}>
                            {h}
                          </option>
                        ))}
                      </select>
                      {column && twice.has(column) ? <span className="imp-twice">used twice</span> : null}
                    </td>
                    <td className="imp-sample" title={sample}>
                      {sample}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      </section>
      {samples.length > 0 ? (
        <section className="card">
          <h3 className="card-title">File preview (first {Math.min(5, samples.length)} rows)</h3>
          <div className="imp-scroll">
            <table className="imp-preview">
              <thead>
                <tr>
                  <th>#</th>
                  {headers.map((h) => (
                    <th key={h}>{h}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {samples.slice(0, 5).map((row, i) => (
                  <tr key={i}>
                    <td>{i + 1}</td>
                    {headers.map((h) => (
                      <td key={h}>{cellText(row[h])}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </section>
      ) : null}
      <section className="card">
        <div className="form-grid">
          <Field
            label="Save as profile"
            hint={
              billHint ? (
                <span className="imp-good">
                  Saved as format for {job.options?.detected_supplier || 'this distributor'} - applied automatically next time.
                </span>
              ) : (
                'Optional - name this mapping to reuse it next time (recommended for daily exports of your old software).'
              )
            }
          >
            <input
              className="input"
              maxLength={100}
              value={profile}
              placeholder={program ? `${program.label} ${type.label}` : 'e.g. Distributor X format'}
              onChange={(e) => setProfile(e.target.value)}
            />
          </Field>
          <Field label="Header row" hint="Change if headers are not on the first row">
            <input className="input" type="number" min={1} max={50} placeholder="auto" value={headerRow} onChange={(e) => setHeaderRow(e.target.value)} />
          </Field>
          <Field label="Sheet" hint="Excel sheet name or index">
            <input className="input" placeholder="first sheet" value={sheet} onChange={(e) => setSheet(e.target.value)} />
          </Field>
        </div>
        {error ? (
          <div className="alert alert-error" role="alert">
            {error}
          </div>
        ) : null}
        <div className="imp-actions">
          {missing.length > 0 ? <span className="imp-error-line left">{missingText(missing)}</span> : null}
          <button type="button" className="btn btn-primary" disabled={missing.length > 0 || sending} onClick={() => void send()}>
            {sending ? 'Validating rows…' : 'Validate & preview'}
          </button>
        </div>
      </section>
    </>
  );
}
