// A patient order taken or changed at the counter: the patient, the doctor, the medicines
// (from the item master or typed), and for a new order the advance.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage, stripShortcutHints } from '../../core/http';
import {
  Combobox,
  Field,
  ItemSearch,
  Kbd,
  Modal,
  formatNumber,
  today,
  useToast,
  type ComboId,
  type ItemSearchHandle,
} from '../../kit';
import {
  ADVANCE_MODES,
  emptyOrderForm,
  estimatedTotal,
  formOf,
  lineAmount,
  orderBody,
  type OrderFormState,
  type PatientOrder,
  type PatientOrderItem,
} from './order-rules';

const NO_LINES = 'Add at least one medicine to the order (search above or type a free-text item)';

interface CustomerRow {
  id: ComboId;
  name: string;
  phone?: string | null;
  address?: string | null;
}

export function OrderForm({ order, onClose }: { order: PatientOrder | null; onClose: () => void }) {
  const isNew = order === null;
  const toast = useToast();
  const client = useQueryClient();
  const [form, setForm] = useState<OrderFormState>(() => (order ? formOf(order) : emptyOrderForm()));
  const [freeText, setFreeText] = useState('');
  const [saving, setSaving] = useState(false);
  const search = useRef<ItemSearchHandle>(null);
  const set = (patch: Partial<OrderFormState>) => setForm((f) => ({ ...f, ...patch }));
  const setLine = (index: number, patch: Partial<PatientOrderItem>) =>
    setForm((f) => ({ ...f, items: f.items.map((line, i) => (i === index ? { ...line, ...patch } : line)) }));

  useEffect(() => {
    if (!isNew) return undefined;
    const timer = setTimeout(() => search.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, [isNew]);

  const addFreeText = () => {
    const name = freeText.trim();
    if (!name) return;
    set({ items: [...form.items, { item_id: null, item_name: name, quantity: 1, rate: '', remarks: '' }] });
    setFreeText('');
  };

  const save = async () => {
    if (saving) return;
    if (form.items.length === 0) {
      toast.error(NO_LINES);
      search.current?.focus();
      return;
    }
    setSaving(true);
    try {
      const body = orderBody(form, isNew, today());
      const answer = isNew
        ? await apiClient.post<{ data: PatientOrder }>('/orders', body)
        : await apiClient.put<{ data: PatientOrder }>(`/orders/${order.id}`, body);
      toast.success(isNew ? `Order ${answer.data.data.order_no} saved` : 'Order updated');
      void invalidatePrefixes(client, '/orders');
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
      size="xl"
      title={isNew ? 'New patient order' : `Patient order ${order.order_no}`}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel <Kbd k="Escape" />
          </button>
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            Save order
          </button>
        </>
      }
    >
      <div className="form-grid">
        <Field label="Patient (from master)" span={2}>
          <Combobox<CustomerRow>
            path="/customers"
            aria-label="Patient (from master)"
            allowClear
            value={form.customer_id}
            valueLabel={form.customer_id !== null ? form.customer_name : ''}
            toOption={(row) => ({ id: row.id, label: row.name, sub: row.phone ?? undefined, raw: row })}
            onChange={(id, option) => {
              const row = option?.raw;
              if (id === null || !row) {
                set({ customer_id: null });
                return;
              }
              set({
                customer_id: Number(id),
                customer_name: row.name || form.customer_name,
                customer_phone: row.phone || form.customer_phone,
                customer_address: row.address || form.customer_address,
              });
            }}
          />
        </Field>
        <Field label="or Patient name">
          <input className="input" value={form.customer_name} onChange={(e) => set({ customer_name: e.target.value })} />
        </Field>
        <Field label="Mobile">
          <input className="input" value={form.customer_phone} onChange={(e) => set({ customer_phone: e.target.value })} />
        </Field>
        <Field label="Address" span={2}>
          <input className="input" value={form.customer_address} onChange={(e) => set({ customer_address: e.target.value })} />
        </Field>
        <Field label="Doctor">
          <Combobox<{ id: ComboId; name: string }>
            path="/doctors"
            aria-label="Doctor"
            allowClear
            value={form.doctor_id}
            valueLabel={form.doctor_name}
            onChange={(id, option) => set({ doctor_id: id === null ? null : Number(id), doctor_name: id === null ? '' : (option?.label ?? '') })}
          />
        </Field>
        <Field label="Expected on">
          <input className="input" type="date" value={form.expected_date} onChange={(e) => set({ expected_date: e.target.value })} />
        </Field>
        {isNew ? (
          <>
            <Field label="Advance (₹)">
              <input
                className="input num"
                inputMode="decimal"
                value={form.advance_amount}
                onChange={(e) => set({ advance_amount: e.target.value })}
              />
            </Field>
            <Field label="Advance mode">
              <select className="input" value={form.advance_mode} onChange={(e) => set({ advance_mode: e.target.value })}>
                {ADVANCE_MODES.map((mode) => (
                  <option key={mode} value={mode}>
                    {mode}
                  </option>
                ))}
              </select>
            </Field>
          </>
        ) : null}
        <Field label="Remarks" span={isNew ? 2 : 4}>
          <input className="input" value={form.remarks} onChange={(e) => set({ remarks: e.target.value })} />
        </Field>
      </div>
      <div className="order-add-row">
        <ItemSearch
          ref={search}
          placeholder={stripShortcutHints('Add item from master (F2 / type name)…')}
          onPick={(item) => {
            const rate = Number(item.sale_rate) || Number(item.mrp) || '';
            set({ items: [...form.items, { item_id: Number(item.id), item_name: item.name, quantity: 1, rate, remarks: '' }] });
            search.current?.clear();
          }}
        />
        <input
          className="input"
          aria-label="Item not in master"
          placeholder="…or item not in master, then Enter"
          value={freeText}
          onChange={(e) => setFreeText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              addFreeText();
            }
          }}
        />
      </div>
      <table className="table order-lines">
        <thead>
          <tr>
            <th>#</th>
            <th>Item</th>
            <th style={{ width: 90 }}>Qty</th>
            <th style={{ width: 110 }}>Est. rate</th>
            <th className="num">Amount</th>
            <th>Remarks</th>
            <th aria-label="Remove" />
          </tr>
        </thead>
        <tbody>
          {form.items.length === 0 ? (
            <tr>
              <td colSpan={7} className="muted">
                Add the medicines the patient wants.
              </td>
            </tr>
          ) : (
            form.items.map((line, i) => (
              <tr key={i}>
                <td>{i + 1}</td>
                <td>
                  {line.item_name}
                  {line.item_id === null ? <span className="muted"> (not in master)</span> : null}
                </td>
                <td>
                  <input
                    className="input num"
                    aria-label={`Qty ${i + 1}`}
                    value={String(line.quantity)}
                    onChange={(e) => setLine(i, { quantity: e.target.value })}
                  />
                </td>
                <td>
                  <input
                    className="input num"
                    aria-label={`Est. rate ${i + 1}`}
                    value={String(line.rate ?? '')}
                    onChange={(e) => setLine(i, { rate: e.target.value })}
                  />
                </td>
                <td className="num">{lineAmount(line).toFixed(2)}</td>
                <td>
                  <input
                    className="input"
                    aria-label={`Remarks ${i + 1}`}
                    value={line.remarks ?? ''}
                    onChange={(e) => setLine(i, { remarks: e.target.value })}
                  />
                </td>
                <td>
                  <button
                    type="button"
                    className="btn btn-sm btn-ghost"
                    onClick={() => set({ items: form.items.filter((_, j) => j !== i) })}
                  >
                    Remove
                  </button>
                </td>
              </tr>
            ))
          )}
        </tbody>
        <tfoot>
          <tr>
            <td colSpan={4} className="num">
              Estimated total
            </td>
            <td className="num">
              <strong>{formatNumber(estimatedTotal(form.items))}</strong>
            </td>
            <td colSpan={2} />
          </tr>
        </tfoot>
      </table>
    </Modal>
  );
}
