import { useState } from 'react';
import { Field, Modal, useToast } from '../../kit';
import { adminPost, useAdminAction } from '../api';
import { CATALOG_KINDS, addBody, emptyAddForm, type AddForm, type CatalogKind } from './catalog';

type Spec = [field: keyof AddForm, label: string, span?: 1 | 2 | 4];
const FIELDS: Record<CatalogKind, readonly Spec[]> = {
  items: [
    ['manufacturer', 'Company', 2],
    ['pack', 'Pack', 2],
    ['composition', 'Composition', 4],
    ['mrp', 'MRP'],
    ['gst_rate', 'GST %'],
    ['hsn_code', 'HSN'],
  ],
  category: [
    ['code', 'Code'],
    ['max_discount', 'Max Disc %'],
  ],
  supplier: [
    ['address', 'Address', 4],
    ['phone', 'Phone', 2],
    ['gstin', 'GSTIN', 2],
  ],
  manufacturer: [
    ['address', 'Address', 4],
    ['phone', 'Phone', 2],
  ],
};

// Mounted only while open: each opening starts with the presets.
function AddEntry({ kind, onClose }: { kind: CatalogKind; onClose: () => void }) {
  const toast = useToast();
  const { run, busy, errors } = useAdminAction();
  const [form, setForm] = useState<AddForm>(emptyAddForm);
  const label = CATALOG_KINDS.find((k) => k.key === kind)?.label ?? kind;
  const add = async () => {
    if (busy) return;
    if (!form.name.trim()) {
      toast.error('Enter the name');
      return;
    }
    const body = await run(() => adminPost(`/catalog/${kind}`, addBody(kind, form)), 'Added to the shared catalogue');
    if (body) onClose();
  };
  const input = ([field, text, span]: Spec) => (
    <Field key={field} label={text} span={span} error={errors[field] ?? errors[`data.${field}`]}>
      <input className="input" value={form[field]} onChange={(e) => setForm((f) => ({ ...f, [field]: e.target.value }))} />
    </Field>
  );

  return (
    <Modal
      open
      onClose={onClose}
      size="md"
      title={`Add to catalogue - ${label}`}
      initialFocus="#catalog-entry-name"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void add()}>
            Add to catalogue
          </button>
        </>
      }
    >
      <div className="form-grid">
        <Field label="Name" required span={4} error={errors.name}>
          <input
            id="catalog-entry-name"
            className="input"
            value={form.name}
            onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))}
          />
        </Field>
        {FIELDS[kind].map(input)}
      </div>
    </Modal>
  );
}

/** Adds one entry of a kind to the shared catalogue, approved. */
export function AddCatalogEntryDialog({ kind, open, onClose }: { kind: CatalogKind; open: boolean; onClose: () => void }) {
  return open ? <AddEntry kind={kind} onClose={onClose} /> : null;
}
