import { useState } from 'react';
import { apiClient, errorMessage } from '../../core/http';
import type { ImportRow, ImportType } from '../../core/records';
import { Badge, Field, Modal, useKeyFor, useShortcut, useToast } from '../../kit';
import { cellText } from './import-api';
import { editedData, fieldPlaceholder, ROW_BADGES } from './wizard';

export interface EditRowDialogProps {
  jobId: number;
  row: ImportRow;
  type: ImportType;
  onClose: () => void;
  onSaved: (row: ImportRow) => void | Promise<void>;
}

/** The row's values as text fields: the type's fields, then other keys of its data. */
export function EditRowDialog({ jobId, row, type, onClose, onSaved }: EditRowDialogProps) {
  const toast = useToast();
  const extra = Object.keys(row.data ?? {}).filter((k) => !type.fields.some((f) => f.key === k));
  const [values, setValues] = useState<Record<string, string>>(() => {
    const out: Record<string, string> = {};
    for (const f of type.fields) out[f.key] = cellText(row.data?.[f.key]);
    for (const k of extra) out[k] = cellText(row.data?.[k]);
    return out;
  });
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const saveKey = useKeyFor('save');

  const save = async () => {
    if (saving) return;
    setSaving(true);
    setError(null);
    try {
      const answer = await apiClient.patch<{ data: ImportRow }>(`/imports/${jobId}/rows/${row.id}`, { data: editedData(values) });
      const saved = answer.data.data;
      toast.success(`Row ${row.row_number} re-validated: ${saved.status}.`);
      await onSaved(saved);
    } catch (e) {
      setError(errorMessage(e));
      setSaving(false);
    }
  };
  useShortcut('save', () => void save());

  const messages = row.messages ?? [];
  return (
    <Modal
      open
      size="lg"
      onClose={onClose}
      title={
        <span>
          Edit row {row.row_number} <Badge tone={ROW_BADGES[row.status]?.tone ?? 'gray'}>{ROW_BADGES[row.status]?.label ?? row.status}</Badge>
        </span>
      }
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving…' : `Save & re-validate${saveKey ? ` (${saveKey})` : ''}`}
          </button>
        </>
      }
    >
      {messages.length > 0 ? (
        <div className={row.status === 'error' ? 'alert alert-error' : 'alert alert-warn'}>{messages.join('; ')}</div>
      ) : null}
      <div className="form-grid">
        {type.fields.map((f) => (
          <Field key={f.key} label={f.label} required={f.required}>
            <input
              className="input"
              value={values[f.key] ?? ''}
              placeholder={fieldPlaceholder(f)}
              onChange={(e) => setValues((v) => ({ ...v, [f.key]: e.target.value }))}
            />
          </Field>
        ))}
        {extra.map((k) => (
          <Field key={k} label={k}>
            <input className="input" value={values[k] ?? ''} onChange={(e) => setValues((v) => ({ ...v, [k]: e.target.value }))} />
          </Field>
        ))}
      </div>
      {error ? (
        <div className="alert alert-error" role="alert">
          {error}
        </div>
      ) : null}
    </Modal>
  );
}
