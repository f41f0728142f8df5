// General purchase (expenses): supplier bills that bring no goods, booked against an expense
// head, paid now or owed; the server posts and cancels their vouchers.
import { useQueryClient } from '@tanstack/react-query';
import { Plus, XCircle } from 'lucide-react';
import { useState } from 'react';
import { invalidatePrefixes, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { GENERAL_PURCHASE_GST_RATES, type GeneralPurchase, type GeneralPurchaseMode } from '../../core/records';
import { useAuth } from '../../core/session';
import {
  Badge,
  Combobox,
  DataTable,
  Field,
  Kbd,
  Modal,
  PageHeader,
  pagedTableProps,
  today,
  useDialogs,
  useShortcut,
  useToast,
  type Column,
} from '../../kit';
import { emptyGeneralPurchase, expenseTotalsText, generalPurchaseBody, type GeneralPurchaseForm } from './expense-rules';
import './expenses.css';

export const GENERAL_PURCHASE_RIGHTS = ['purchase.create', 'accounts.voucher'];
const TITLE = 'General Purchase (Expenses)';
const MODES: Array<{ value: GeneralPurchaseMode; label: string }> = [
  { value: 'credit', label: 'Credit (supplier)' },
  { value: 'cash', label: 'Cash' },
  { value: 'bank', label: 'Bank' },
  { value: 'upi', label: 'UPI' },
];

function SaveKeys({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => onSave());
  useShortcut('confirm', () => onSave());
  return null;
}

export function GeneralPurchaseDialog({ onClose, onSaved }: { onClose: () => void; onSaved: () => void }) {
  const toast = useToast();
  const [form, setForm] = useState<GeneralPurchaseForm>(() => emptyGeneralPurchase(today()));
  const [saving, setSaving] = useState(false);
  const set = <K extends keyof GeneralPurchaseForm>(key: K, value: GeneralPurchaseForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      await apiClient.post('/general-purchases', generalPurchaseBody(form));
      toast.success('General purchase posted');
      onSaved();
    } catch (failure) {
      toast.error(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open
      size="lg"
      title={TITLE}
      onClose={onClose}
      footer={
        <>
          <span className="expense-totals">{expenseTotalsText(form.taxable_amount, form.gst_rate)}</span>
          <span className="grow" />
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save'} <Kbd action="save" />
          </button>
        </>
      }
    >
      <SaveKeys onSave={() => void save()} />
      <div className="expense-form">
        <Field label="Supplier">
          <Combobox
            path="/suppliers"
            autoFocus
            aria-label="Supplier"
            value={form.supplier_id}
            valueLabel={form.supplier || null}
            onChange={(id, option) => setForm((f) => ({ ...f, supplier_id: id == null ? null : Number(id), supplier: option?.label ?? '' }))}
          />
        </Field>
        <Field label="Expense head" required>
          <Combobox
            path="/accounts"
            params={{ type: 'expense' }}
            aria-label="Expense head"
            value={form.expense_account_id}
            valueLabel={form.expense || null}
            onChange={(id, option) =>
              setForm((f) => ({ ...f, expense_account_id: id == null ? null : Number(id), expense: option?.label ?? '' }))
            }
          />
        </Field>
        <Field label="Bill no">
          <input className="input" aria-label="Bill no" value={form.bill_no} onChange={(e) => set('bill_no', e.target.value)} />
        </Field>
        <Field label="Bill date">
          <input className="input" type="date" aria-label="Bill date" value={form.bill_date} onChange={(e) => set('bill_date', e.target.value)} />
        </Field>
        <Field label="Amount before GST (₹)">
          <input
            className="input"
            inputMode="decimal"
            aria-label="Amount before GST (₹)"
            value={form.taxable_amount}
            onChange={(e) => set('taxable_amount', e.target.value)}
          />
        </Field>
        <Field label="GST %">
          <select className="input" aria-label="GST %" value={form.gst_rate} onChange={(e) => set('gst_rate', Number(e.target.value))}>
            {GENERAL_PURCHASE_GST_RATES.map((r) => (
              <option key={r} value={r}>
                {r}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Payment">
          <select className="input" aria-label="Payment" value={form.payment_mode} onChange={(e) => set('payment_mode', e.target.value as GeneralPurchaseMode)}>
            {MODES.map((m) => (
              <option key={m.value} value={m.value}>
                {m.label}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Inter-state (IGST)">
          <span className="expense-check">
            <input type="checkbox" checked={form.is_interstate} onChange={(e) => set('is_interstate', e.target.checked)} /> IGST
          </span>
        </Field>
        <Field label="Narration" span={2}>
          <input className="input" aria-label="Narration" value={form.narration} onChange={(e) => set('narration', e.target.value)} />
        </Field>
      </div>
    </Modal>
  );
}

export default function GeneralPurchaseScreen() {
  const { can } = useAuth();
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const mayBook = can(GENERAL_PURCHASE_RIGHTS);
  const paged = usePaged<GeneralPurchase>('/general-purchases', null, { sort: 'id', dir: 'desc' });
  const [creating, setCreating] = useState(false);
  useShortcut('new', () => setCreating(true), { enabled: mayBook });

  const cancel = async (row: GeneralPurchase) => {
    const reason = await dialogs.prompt('Reason for cancelling?', { title: `Cancel ${row.entry_no}`, required: true });
    if (reason === null) return;
    try {
      await apiClient.post(`/general-purchases/${row.id}/cancel`, { reason });
      void invalidatePrefixes(client, '/general-purchases');
    } catch (failure) {
      toast.error(errorMessage(failure));
    }
  };

  const columns: Column<GeneralPurchase>[] = [
    { key: 'entry_no', label: 'Entry No', sortable: true, render: (r) => <b>{r.entry_no}</b>, csv: (r) => r.entry_no },
    { key: 'bill_date', label: 'Date', type: 'date', sortable: true },
    { key: 'bill_no', label: 'Bill No' },
    { key: 'supplier', label: 'Supplier', render: (r) => r.supplier?.name ?? '', csv: (r) => r.supplier?.name ?? '' },
    { key: 'expense_account', label: 'Expense head', render: (r) => r.expense_account?.name ?? '', csv: (r) => r.expense_account?.name ?? '' },
    { key: 'taxable_amount', label: 'Taxable', type: 'money' },
    { key: 'gst_rate', label: 'GST %', type: 'number', render: (r) => String(r.gst_rate ?? ''), csv: (r) => String(r.gst_rate ?? '') },
    { key: 'total_amount', label: 'Total', type: 'money', sortable: true },
    { key: 'payment_mode', label: 'Paid by' },
    {
      key: 'status',
      label: 'Status',
      render: (r) => (r.status === 'cancelled' ? <Badge tone="red">cancelled</Badge> : null),
      csv: (r) => (r.status === 'cancelled' ? 'cancelled' : ''),
    },
    {
      key: 'actions',
      label: '',
      render: (r) =>
        mayBook && r.status !== 'cancelled' ? (
          <button type="button" className="btn btn-ghost btn-sm" aria-label="Cancel" title="Cancel" onClick={() => void cancel(r)}>
            <XCircle size={14} aria-hidden />
          </button>
        ) : null,
      csv: () => '',
    },
  ];

  return (
    <div className="page general-purchase">
      <PageHeader
        title={TITLE}
        actions={
          mayBook ? (
            <button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>
              <Plus size={14} aria-hidden /> New <Kbd action="new" />
            </button>
          ) : null
        }
      />
      <DataTable<GeneralPurchase>
        {...pagedTableProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch }}
        tableId="general-purchase"
        exportName="general-purchase"
        columns={columns}
        rowKey={(r) => r.id}
        rowClassName={(r) => (r.status === 'cancelled' ? 'row-muted' : undefined)}
      />
      {creating ? (
        <GeneralPurchaseDialog
          onClose={() => setCreating(false)}
          onSaved={() => {
            setCreating(false);
            void invalidatePrefixes(client, '/general-purchases');
          }}
        />
      ) : null}
    </div>
  );
}
