// The send and collection dialogs of the home delivery screen.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Field, Modal, cls, formatDate, useDebounced, useToast } from '../../kit';
import { COLLECT_MODES, amountOf, billLabel, collectionStart, type Delivery, type SendableBill } from './delivery-rules';

const refresh = (client: ReturnType<typeof useQueryClient>) => invalidatePrefixes(client, '/deliveries');

export function SendDialog({ onClose }: { onClose: () => void }) {
  const toast = useToast();
  const client = useQueryClient();
  const [search, setSearch] = useState('');
  const typed = useDebounced(search.trim(), 250);
  const [bill, setBill] = useState<SendableBill | null>(null);
  const [form, setForm] = useState({ delivery_man: '', phone: '', address: '', remarks: '' });
  const [busy, setBusy] = useState(false);
  const bills = useQuery<SendableBill[]>({
    queryKey: ['/deliveries/sales', typed],
    queryFn: async ({ signal }) =>
      (await apiClient.get<{ data: SendableBill[] }>('/deliveries/sales', { params: typed ? { search: typed } : {}, signal })).data.data,
  });
  const men = useQuery<string[]>({
    queryKey: ['/deliveries/delivery-men'],
    queryFn: async ({ signal }) => (await apiClient.get<{ data: string[] }>('/deliveries/delivery-men', { signal })).data.data,
  });
  const set = (patch: Partial<typeof form>) => setForm((f) => ({ ...f, ...patch }));

  const send = async () => {
    if (!bill || busy) return;
    setBusy(true);
    try {
      await apiClient.post('/deliveries', { sale_id: bill.id, ...form });
      toast.success('Bill sent for home delivery');
      void refresh(client);
      onClose();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      size="lg"
      title="Send bill for home delivery"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={!bill || busy} onClick={() => void send()}>
            Send
          </button>
        </>
      }
    >
      <input
        className="input"
        autoFocus
        aria-label="Search bill"
        placeholder="Search bill no / patient…"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <div className="hd-bills">
        <table className="table">
          <tbody>
            {(bills.data ?? []).map((b) => (
              <tr
                key={b.id}
                className={cls('hd-bill', bill?.id === b.id && 'selected')}
                aria-selected={bill?.id === b.id}
                onClick={() => {
                  setBill(b);
                  if (b.customer_phone) set({ phone: b.customer_phone });
                }}
              >
                <td className="mono">{billLabel(b)}</td>
                <td>{formatDate(b.bill_date)}</td>
                <td>{b.customer_name ?? ''}</td>
                <td className="num">{Number(b.net_amount).toFixed(2)}</td>
                <td>{Number(b.balance_amount) > 0 ? `due ${Number(b.balance_amount).toFixed(2)}` : 'paid'}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="form-grid">
        <Field label="Delivery man" span={2}>
          <input className="input" list="qv-dmen" value={form.delivery_man} onChange={(e) => set({ delivery_man: e.target.value })} />
          <datalist id="qv-dmen">
            {(men.data ?? []).map((name) => (
              <option key={name} value={name} />
            ))}
          </datalist>
        </Field>
        <Field label="Phone" span={2}>
          <input className="input" value={form.phone} onChange={(e) => set({ phone: e.target.value })} />
        </Field>
        <Field label="Address" span={4}>
          <input className="input" value={form.address} onChange={(e) => set({ address: e.target.value })} />
        </Field>
        <Field label="Remarks" span={4}>
          <input className="input" value={form.remarks} onChange={(e) => set({ remarks: e.target.value })} />
        </Field>
      </div>
    </Modal>
  );
}

export function CollectDialog({ delivery, onClose }: { delivery: Delivery; onClose: () => void }) {
  const toast = useToast();
  const client = useQueryClient();
  const [amount, setAmount] = useState(() => collectionStart(delivery.sale));
  const [mode, setMode] = useState('cash');
  const [busy, setBusy] = useState(false);
  const save = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await apiClient.post(`/deliveries/${delivery.id}/collect`, { amount: amountOf(amount), mode });
      toast.success('Collection recorded');
      void refresh(client);
      onClose();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      open
      size="sm"
      title={`Home Delivery collection - ${billLabel(delivery.sale)}`}
      initialFocus="input[name=amount]"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void save()}>
            Save
          </button>
        </>
      }
    >
      <div className="form-grid">
        <Field label="Amount (₹)" span={2}>
          <input className="input num" name="amount" inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
        </Field>
        <Field label="Mode" span={2}>
          <select className="input" value={mode} onChange={(e) => setMode(e.target.value)}>
            {COLLECT_MODES.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </select>
        </Field>
      </div>
      <p className="muted">
        Only the unpaid (credit) part of the bill is posted as a receipt; for an already-paid bill the hand-over is just recorded.
      </p>
    </Modal>
  );
}
