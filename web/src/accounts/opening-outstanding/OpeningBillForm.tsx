// One opening bill of a supplier or customer; "Save & next" keeps the party for the next bill.
import { useRef, useState } from 'react';
import { apiClient, errorMessage } from '../../core/http';
import { Combobox, Field, Modal, useToast } from '../../kit';
import { EMPTY_BILL, billBody, nextBill, sideTexts, type BillForm, type BillSide } from './opening-outstanding';

export function OpeningBillForm({ side, onClose }: { side: BillSide; onClose: () => void }) {
  const toast = useToast();
  const texts = sideTexts(side);
  const [form, setForm] = useState<BillForm>(EMPTY_BILL);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState(false);
  const billNoRef = useRef<HTMLInputElement>(null);
  const set = (key: keyof BillForm, value: string) => setForm((f) => ({ ...f, [key]: value }));

  const save = async (andNext: boolean) => {
    if (saving) return;
    const made = billBody(side, form);
    if ('errors' in made) {
      setErrors(made.errors);
      return;
    }
    setErrors({});
    setSaving(true);
    try {
      await apiClient.post('/opening-bills', made.body);
      toast.success('Opening bill saved');
      if (andNext) {
        setForm(nextBill);
        billNoRef.current?.focus();
      } else onClose();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      size="md"
      title={texts.formTitle}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Close
          </button>
          <button type="button" className="btn" disabled={saving} onClick={() => void save(true)}>
            Save &amp; next
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save(false)}>
            Save
          </button>
        </>
      }
    >
      <form
        className="form-grid"
        onSubmit={(e) => {
          e.preventDefault();
          void save(false);
        }}
      >
        <Field label={texts.party} required span={4}>
          <Combobox
            aria-label={texts.party}
            path={texts.pickFrom}
            autoFocus
            value={form.party_id}
            valueLabel={form.party_name}
            placeholder={`Search ${texts.party.toLowerCase()}…`}
            onChange={(id, option) => setForm((f) => ({ ...f, party_id: id === null ? null : Number(id), party_name: option?.label ?? '' }))}
          />
        </Field>
        <Field label="Bill no" required>
          <input ref={billNoRef} className="input" aria-label="Bill no" value={form.bill_no} maxLength={50} onChange={(e) => set('bill_no', e.target.value)} />
        </Field>
        <Field label="Bill date" required>
          <input className="input" type="date" aria-label="Bill date" value={form.bill_date} onChange={(e) => set('bill_date', e.target.value)} />
        </Field>
        <Field label="Due date">
          <input className="input" type="date" aria-label="Due date" value={form.due_date} onChange={(e) => set('due_date', e.target.value)} />
        </Field>
        <Field label="Outstanding (₹)" required error={errors.amount}>
          <input className="input" inputMode="decimal" aria-label="Outstanding (₹)" value={form.amount} onChange={(e) => set('amount', e.target.value)} />
        </Field>
        <Field label="Remarks" span={4}>
          <input className="input" aria-label="Remarks" value={form.remarks} maxLength={500} onChange={(e) => set('remarks', e.target.value)} />
        </Field>
      </form>
    </Modal>
  );
}
