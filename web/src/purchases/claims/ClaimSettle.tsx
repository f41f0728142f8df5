// Claim settlement: the open claims (of one supplier or all) with, by mode, a receive dialog
// (what the supplier gave, optionally against one of its unpaid bills, the rest written off)
// or a write-off dialog. The dialogs check nothing: the server answers every rule.
import { useQueryClient } from '@tanstack/react-query';
import { useMemo, useRef, useState } from 'react';
import { invalidatePrefixes, useList, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { CLAIM_RECEIPT_MODES, type Claim, type Id, type OutstandingBill } from '../../core/records';
import {
  Checkbox,
  Combobox,
  DataTable,
  Field,
  Modal,
  PageHeader,
  formatDate,
  formatNumber,
  pagedTableProps,
  today,
  useShortcut,
  useToast,
  type Column,
} from '../../kit';
import { ClaimStatusBadge } from './ClaimStatusBadge';
import {
  RECEIPT_SAVED_TEXT,
  SETTLE_STALE_PATHS,
  WRITTEN_OFF_TEXT,
  receiptBody,
  receiptDefaults,
  typeShort,
  writeOffBody,
  writeOffDefault,
  type ReceiptForm,
} from './claim-rules';
import './claims.css';

export type SettleMode = 'receive' | 'writeoff';

const TITLES: Record<SettleMode, string> = {
  receive: 'Claim Received - Adjust against outstanding purchase bill',
  writeoff: 'Write Off / Settle Claim',
};

function SaveKeys({ onSave }: { onSave: () => void }) {
  useShortcut('save', () => onSave());
  useShortcut('confirm', () => onSave());
  return null;
}

interface DialogProps {
  claim: Claim;
  onClose: () => void;
}

/** Sends a settlement once at a time; success closes and refreshes, a refusal keeps the dialog. */
function useSettle(claim: Claim, action: 'receive' | 'write-off', done: string, onClose: () => void) {
  const toast = useToast();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const send = async (body: unknown) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await apiClient.post(`/claims/${claim.id}/${action}`, body);
      toast.success(done);
      void invalidatePrefixes(client, ...SETTLE_STALE_PATHS);
      onClose();
    } catch (failure) {
      toast.error(errorMessage(failure));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return { busy, send };
}

export function ReceiveDialog({ claim, onClose }: DialogProps) {
  const [form, setForm] = useState<ReceiptForm>(() => receiptDefaults(claim, today()));
  const bills = useList<{ data?: OutstandingBill[] }>('/claims/outstanding-bills', { supplier_id: claim.supplier_id });
  const rows = Array.isArray(bills.data?.data) ? bills.data.data : [];
  const { busy, send } = useSettle(claim, 'receive', RECEIPT_SAVED_TEXT, onClose);
  const set = <K extends keyof ReceiptForm>(key: K, value: ReceiptForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const save = () => void send(receiptBody(form));
  const radioName = `claim-bill-${claim.id}`;

  return (
    <Modal
      open
      size="lg"
      title={`Claim received - ${claim.claim_no} (balance ₹${formatNumber(claim.balance_amount)})`}
      onClose={onClose}
      initialFocus="input[name='amount']"
      footer={
        <>
          <span className="grow" />
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={save}>
            {busy ? 'Saving…' : 'Save'}
          </button>
        </>
      }
    >
      <SaveKeys onSave={save} />
      <div className="claim-settle-form">
        <Field label="Amount received (₹)">
          <input className="input" name="amount" inputMode="decimal" value={form.amount} onChange={(e) => set('amount', e.target.value)} />
        </Field>
        <Field label="Received as">
          <select className="input" value={form.mode} onChange={(e) => set('mode', e.target.value)}>
            {CLAIM_RECEIPT_MODES.map((m) => (
              <option key={m.value} value={m.value}>
                {m.label}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Credit note no.">
          <input className="input" maxLength={50} value={form.credit_note_no} onChange={(e) => set('credit_note_no', e.target.value)} />
        </Field>
        <Field label="CN date">
          <input className="input" type="date" value={form.credit_note_date} onChange={(e) => set('credit_note_date', e.target.value)} />
        </Field>
        <div className="field span-4">
          <span className="field-label">Write off the rest</span>
          <Checkbox checked={form.write_off_rest} onChange={(on) => set('write_off_rest', on)} label=" Settle the remaining balance as loss" />
        </div>
      </div>
      <h4 className="claim-bills-head">Adjust against outstanding purchase bill (optional)</h4>
      <div className="dt-scroll claim-bills">
        <table className="table">
          <thead>
            <tr>
              <th />
              <th>Inward</th>
              <th>Bill No</th>
              <th>Date</th>
              <th className="num">Bill Amount</th>
              <th className="num">Outstanding</th>
            </tr>
          </thead>
          <tbody>
            <tr>
              <td>
                <input
                  type="radio"
                  name={radioName}
                  id={`${radioName}-none`}
                  checked={form.purchase_id == null}
                  onChange={() => set('purchase_id', null)}
                />
              </td>
              <td colSpan={5}>
                <label htmlFor={`${radioName}-none`}>Do not adjust against a bill</label>
              </td>
            </tr>
            {rows.map((b) => (
              <tr key={String(b.id)}>
                <td>
                  <input
                    type="radio"
                    name={radioName}
                    aria-label={`Bill ${b.invoice_no}`}
                    checked={form.purchase_id === b.id}
                    onChange={() => set('purchase_id', b.id as Id)}
                  />
                </td>
                <td>{b.entry_no ?? ''}</td>
                <td>{b.invoice_no}</td>
                <td>{formatDate(b.invoice_date)}</td>
                <td className="num">{formatNumber(b.net_amount)}</td>
                <td className="num">{formatNumber(b.balance)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </Modal>
  );
}

export function WriteOffDialog({ claim, onClose }: DialogProps) {
  const [amount, setAmount] = useState(() => writeOffDefault(claim));
  const [remarks, setRemarks] = useState('');
  const { busy, send } = useSettle(claim, 'write-off', WRITTEN_OFF_TEXT, onClose);
  const save = () => void send(writeOffBody(amount, remarks));
  return (
    <Modal
      open
      size="sm"
      title={`Write off - ${claim.claim_no}`}
      onClose={onClose}
      initialFocus="input[name='amount']"
      footer={
        <>
          <span className="grow" />
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-danger" disabled={busy} onClick={save}>
            Write off
          </button>
        </>
      }
    >
      <SaveKeys onSave={save} />
      <Field label="Amount (₹)">
        <input className="input" name="amount" inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </Field>
      <Field label="Remarks">
        <input className="input" maxLength={255} value={remarks} onChange={(e) => setRemarks(e.target.value)} />
      </Field>
      <p className="muted small">Posts Stock Adjustment / Loss Dr, Supplier Cr for the amount the supplier will not pay.</p>
    </Modal>
  );
}

export function ClaimSettle({ mode }: { mode: SettleMode }) {
  const [supplierId, setSupplierId] = useState<Id | null>(null);
  const [supplierLabel, setSupplierLabel] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Claim | null>(null);
  const extra = useMemo(() => ({ open: true, supplier_id: supplierId }), [supplierId]);
  const paged = usePaged<Claim>('/claims', extra, { sort: 'id', dir: 'asc' });
  const { setPage } = paged;
  const action = mode === 'receive' ? 'Receive / adjust' : 'Write off';
  const columns: Column<Claim>[] = [
    { key: 'claim_no', label: 'Claim No', sortable: true, render: (c) => <b>{c.claim_no}</b>, csv: (c) => c.claim_no },
    { key: 'claim_date', label: 'Date', type: 'date', sortable: true },
    { key: 'claim_type', label: 'Type', render: (c) => typeShort(c.claim_type), csv: (c) => c.claim_type },
    { key: 'supplier', label: 'Supplier', render: (c) => c.supplier?.name ?? '', csv: (c) => c.supplier?.name ?? '' },
    { key: 'total_amount', label: 'Claimed', type: 'money', sortable: true },
    { key: 'received_amount', label: 'Received', type: 'money' },
    { key: 'written_off_amount', label: 'Written off', type: 'money' },
    { key: 'balance_amount', label: 'Balance', type: 'money', sortable: true },
    { key: 'status', label: 'Status', render: (c) => <ClaimStatusBadge status={c.status} asStored />, csv: (c) => c.status },
    {
      key: 'action',
      label: '',
      render: (c) => (
        <button type="button" className="btn btn-primary btn-sm" onClick={() => setChosen(c)}>
          {action}
        </button>
      ),
      csv: () => '',
    },
  ];
  const id = mode === 'receive' ? 'claims-receive' : 'claims-writeoff';

  return (
    <div className="page claims">
      <PageHeader title={TITLES[mode]}>
        <div className="claims-supplier">
          <Combobox
            path="/suppliers"
            aria-label="Supplier"
            placeholder="All suppliers"
            value={supplierId}
            valueLabel={supplierLabel}
            onChange={(value, option) => {
              setSupplierId(value == null ? null : Number(value));
              setSupplierLabel(option?.label ?? null);
              setPage(1);
            }}
          />
        </div>
      </PageHeader>
      <DataTable<Claim>
        {...pagedTableProps(paged)}
        tableId={id}
        exportName={id}
        columns={columns}
        rowKey={(c) => c.id}
        emptyText="No pending claims."
        onRowOpen={(c) => setChosen(c)}
      />
      {chosen && mode === 'receive' ? <ReceiveDialog key={chosen.id} claim={chosen} onClose={() => setChosen(null)} /> : null}
      {chosen && mode === 'writeoff' ? <WriteOffDialog key={chosen.id} claim={chosen} onClose={() => setChosen(null)} /> : null}
    </div>
  );
}
