// A cheque paid back to a mediclaim patient: the patient, the amount and the cheque.
import { useState } from 'react';
import { apiClient, errorMessage } from '../../core/http';
import { Combobox, Field, Kbd, Modal, today, useToast } from '../../kit';
import { emptyRefund, refundBody, type RefundForm } from './cheque-refunds';

export function ChequeRefundForm({ onClose, onSaved }: { onClose: () => void; onSaved: () => void }) {
  const toast = useToast();
  const [form, setForm] = useState<RefundForm>(() => emptyRefund(today()));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState(false);
  const set = (key: keyof RefundForm, value: string) => setForm((f) => ({ ...f, [key]: value }));

  const save = async () => {
    if (saving) return;
    const made = refundBody(form);
    if ('errors' in made) {
      setErrors(made.errors);
      return;
    }
    setErrors({});
    setSaving(true);
    try {
      await apiClient.post('/cheque-refunds', made.body);
      toast.success('Saved');
      onSaved();
      onClose();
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
      title="Cheque paid back to mediclaim patient"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd k="Escape" />
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            Save
          </button>
        </>
      }
    >
      <form
        className="form-grid"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <Field label="Patient" required span={4}>
          <Combobox
            aria-label="Patient"
            path="/customers"
            autoFocus
            value={form.customer_id}
            valueLabel={form.customer}
            placeholder="Search patient…"
            onChange={(id, option) => setForm((f) => ({ ...f, customer_id: id === null ? null : Number(id), customer: option?.label ?? '' }))}
          />
        </Field>
        <Field label="Amount (₹)" error={errors.amount}>
          <input className="input" inputMode="decimal" aria-label="Amount (₹)" value={form.amount} onChange={(e) => set('amount', e.target.value)} />
        </Field>
        <Field label="Date">
          <input className="input" type="date" aria-label="Date" value={form.entry_date} onChange={(e) => set('entry_date', e.target.value)} />
        </Field>
        <Field label="Cheque no">
          <input className="input" aria-label="Cheque no" value={form.cheque_no} maxLength={50} onChange={(e) => set('cheque_no', e.target.value)} />
        </Field>
        <Field label="Cheque date">
          <input className="input" type="date" aria-label="Cheque date" value={form.cheque_date} onChange={(e) => set('cheque_date', e.target.value)} />
        </Field>
        <Field label="Bank">
          <input className="input" aria-label="Bank" value={form.bank_name} maxLength={200} onChange={(e) => set('bank_name', e.target.value)} />
        </Field>
        <Field label="Remarks" span={3}>
          <input className="input" aria-label="Remarks" value={form.remarks} maxLength={500} onChange={(e) => set('remarks', e.target.value)} />
        </Field>
      </form>
    </Modal>
  );
}
