// TDS on purchases: the tax deducted at source on the bills of a supplier the user ticks;
// the server posts the voucher and reverses it when the entry is deleted.
import { useQueryClient } from '@tanstack/react-query';
import { Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { invalidatePrefixes, useList, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { Id, TdsBill, TdsEntry } from '../../core/records';
import { useAuth } from '../../core/session';
import {
  Combobox,
  DataTable,
  Field,
  Kbd,
  Modal,
  PageHeader,
  formatDate,
  formatNumber,
  pagedTableProps,
  today,
  useDialogs,
  useShortcut,
  useToast,
  type Column,
} from '../../kit';
import {
  DEFAULT_TDS_PERCENT,
  DEFAULT_TDS_SECTION,
  canPostTds,
  rateForSupplier,
  tdsBody,
  tdsTotals,
  tdsTotalsText,
} from './expense-rules';
import './expenses.css';

export const TDS_RIGHTS = ['claims.manage', 'accounts.voucher'];
const TITLE = 'TDS - On Purchase';

export function TdsDialog({ onClose, onSaved }: { onClose: () => void; onSaved: () => void }) {
  const toast = useToast();
  const [supplierId, setSupplierId] = useState<Id | null>(null);
  const [supplierLabel, setSupplierLabel] = useState<string | null>(null);
  const [date, setDate] = useState(today);
  const [percent, setPercent] = useState(DEFAULT_TDS_PERCENT);
  const [section, setSection] = useState(DEFAULT_TDS_SECTION);
  const [ticked, setTicked] = useState<ReadonlySet<Id>>(new Set());
  const [saving, setSaving] = useState(false);
  const bills = useList<{ data?: TdsBill[] }>(supplierId != null ? '/tds-entries/bills' : null, { supplier_id: supplierId });
  const rows = supplierId != null && Array.isArray(bills.data?.data) ? bills.data.data : [];
  const { base, tds } = tdsTotals(rows, ticked, percent);
  const postable = canPostTds(rows.filter((b) => ticked.has(b.id)).length, tds);

  const post = async () => {
    if (saving || supplierId == null || !postable) return;
    setSaving(true);
    try {
      await apiClient.post('/tds-entries', tdsBody(supplierId, rows, ticked, percent, date, section));
      toast.success('TDS entry posted');
      onSaved();
    } catch (failure) {
      toast.error(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  const toggle = (id: Id, on: boolean) =>
    setTicked((t) => {
      const next = new Set(t);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  return (
    <Modal
      open
      size="lg"
      title={TITLE}
      onClose={onClose}
      footer={
        <>
          <span className="expense-totals">{tdsTotalsText(base, tds)}</span>
          <span className="grow" />
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={!postable || saving} onClick={() => void post()}>
            {saving ? 'Saving…' : 'Post TDS'}
          </button>
        </>
      }
    >
      <div className="expense-form">
        <Field label="Supplier">
          <Combobox<{ tds_percent?: unknown }>
            path="/suppliers"
            autoFocus
            aria-label="Supplier"
            value={supplierId}
            valueLabel={supplierLabel}
            onChange={(id, option) => {
              setSupplierId(id == null ? null : Number(id));
              setSupplierLabel(option?.label ?? null);
              setTicked(new Set());
              if (option) setPercent((typed) => rateForSupplier(option.raw?.tds_percent, typed));
            }}
          />
        </Field>
        <Field label="Date">
          <input className="input" type="date" aria-label="Date" value={date} onChange={(e) => setDate(e.target.value)} />
        </Field>
        <Field label="TDS %">
          <input className="input" aria-label="TDS %" value={percent} onChange={(e) => setPercent(e.target.value)} />
        </Field>
        <Field label="Section">
          <input className="input" aria-label="Section" value={section} onChange={(e) => setSection(e.target.value)} />
        </Field>
      </div>
      {supplierId != null ? (
        <div className="dt-scroll tds-bills">
          <table className="table">
            <thead>
              <tr>
                <th />
                <th>Inward</th>
                <th>Bill No</th>
                <th>Date</th>
                <th className="num">Taxable</th>
                <th className="num">Net</th>
                <th className="num">TDS already</th>
                <th className="num">Balance</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((b) => (
                <tr key={b.id}>
                  <td>
                    <input type="checkbox" aria-label={`Tick ${b.entry_no}`} checked={ticked.has(b.id)} onChange={(e) => toggle(b.id, e.target.checked)} />
                  </td>
                  <td className="mono">{b.entry_no}</td>
                  <td>{b.invoice_no}</td>
                  <td>{formatDate(b.invoice_date)}</td>
                  <td className="num">{formatNumber(b.taxable_amount)}</td>
                  <td className="num">{formatNumber(b.net_amount)}</td>
                  <td className="num">{formatNumber(b.tds_amount)}</td>
                  <td className="num">{formatNumber(b.balance)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
    </Modal>
  );
}

export default function TdsPurchaseScreen() {
  const { can } = useAuth();
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const mayBook = can(TDS_RIGHTS);
  const paged = usePaged<TdsEntry>('/tds-entries', null, { sort: 'id', dir: 'desc' });
  const [creating, setCreating] = useState(false);
  useShortcut('new', () => setCreating(true), { enabled: mayBook });

  const remove = async (row: TdsEntry) => {
    const sure = await dialogs.confirm(`Delete TDS entry ${row.entry_no}? The voucher is reversed.`, { danger: true });
    if (!sure) return;
    try {
      await apiClient.delete(`/tds-entries/${row.id}`);
      void invalidatePrefixes(client, '/tds-entries');
    } catch (failure) {
      toast.error(errorMessage(failure));
    }
  };

  const columns: Column<TdsEntry>[] = [
    { key: 'entry_no', label: 'Entry No', sortable: true, render: (r) => <b>{r.entry_no}</b>, csv: (r) => r.entry_no },
    { key: 'entry_date', label: 'Date', type: 'date', sortable: true },
    { key: 'supplier', label: 'Supplier', render: (r) => r.supplier?.name ?? '', csv: (r) => r.supplier?.name ?? '' },
    { key: 'section', label: 'Section' },
    { key: 'bill_nos', label: 'Bills' },
    { key: 'base_amount', label: 'Base', type: 'money' },
    { key: 'tds_percent', label: 'TDS %', render: (r) => String(r.tds_percent ?? ''), csv: (r) => String(r.tds_percent ?? '') },
    { key: 'tds_amount', label: 'TDS', type: 'money' },
    {
      key: 'actions',
      label: '',
      render: (r) =>
        mayBook ? (
          <button type="button" className="btn btn-ghost btn-sm" aria-label="Delete" title="Delete" onClick={() => void remove(r)}>
            <Trash2 size={14} aria-hidden />
          </button>
        ) : null,
      csv: () => '',
    },
  ];

  return (
    <div className="page tds-purchase">
      <PageHeader
        title={TITLE}
        actions={
          mayBook ? (
            <button type="button" className="btn btn-primary" onClick={() => setCreating(true)}>
              <Plus size={14} aria-hidden /> New TDS entry <Kbd action="new" />
            </button>
          ) : null
        }
      />
      <DataTable<TdsEntry>
        {...pagedTableProps(paged)}
        search={{ value: paged.search, onChange: paged.setSearch }}
        tableId="tds"
        exportName="tds-on-purchase"
        columns={columns}
        rowKey={(r) => r.id}
      />
      {creating ? (
        <TdsDialog
          onClose={() => setCreating(false)}
          onSaved={() => {
            setCreating(false);
            void invalidatePrefixes(client, '/tds-entries');
          }}
        />
      ) : null}
    </div>
  );
}
