// The tools over batches and items: batch correction and transfer (on the shared picker),
// min/max order levels, rack locations and the batch clean-up.
import { useRef, useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { AutoTable, Combobox, ErrorState, Field, Loading, useDialogs, useToast, type ComboId } from '../../kit';
import { useToolAction } from './use-tool-action';
import { ItemBatchPicker, NO_ITEM_BATCH, type ItemBatch, type ItemBatchPickerHandle } from './ItemBatchPicker';
import {
  BATCH_COLUMNS,
  LEVEL_COLUMNS,
  changeBatchBody,
  columnsFirst,
  levelRows,
  locationProblem,
  targetOptionText,
  transferSendable,
  transferTargets,
  typedNumber,
} from './utilities';

export function ChangeBatchTool() {
  const picker = useRef<ItemBatchPickerHandle>(null);
  const [pick, setPick] = useState<ItemBatch>(NO_ITEM_BATCH);
  const [form, setForm] = useState({ batchNo: '', expiry: '', mrp: '' });
  const { busy, run } = useToolAction();

  const choose = (next: ItemBatch) => {
    setPick(next);
    const batch = next.item?.batches.find((b) => String(b.id) === next.batchId);
    setForm(batch ? { batchNo: batch.batch_no ?? '', expiry: (batch.expiry_date ?? '').slice(0, 10), mrp: String(batch.mrp ?? '') } : { batchNo: '', expiry: '', mrp: '' });
  };
  const send = () =>
    run(async () => {
      await apiClient.post('/utilities/change-batch', changeBatchBody(pick.batchId, form));
      picker.current?.clear();
      choose(NO_ITEM_BATCH);
      return 'Batch updated';
    });

  return (
    <div className="form-grid util-tool">
      <ItemBatchPicker ref={picker} value={pick} onChange={choose} />
      {pick.batchId ? (
        <>
          <Field label="New batch no" span={2}>
            <input className="input" value={form.batchNo} onChange={(e) => setForm({ ...form, batchNo: e.target.value })} />
          </Field>
          <Field label="Expiry">
            <input className="input" type="date" value={form.expiry} onChange={(e) => setForm({ ...form, expiry: e.target.value })} />
          </Field>
          <Field label="MRP">
            <input className="input" inputMode="decimal" value={form.mrp} onChange={(e) => setForm({ ...form, mrp: e.target.value })} />
          </Field>
          <div className="span-4">
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void send()}>
              Change batch
            </button>
          </div>
        </>
      ) : null}
    </div>
  );
}

export function BatchTransferTool() {
  const picker = useRef<ItemBatchPickerHandle>(null);
  const [pick, setPick] = useState<ItemBatch>(NO_ITEM_BATCH);
  const [target, setTarget] = useState('');
  const [quantity, setQuantity] = useState('');
  const { busy, run } = useToolAction();

  const choose = (next: ItemBatch) => {
    setPick(next);
    setTarget('');
  };
  const send = () =>
    run(async () => {
      await apiClient.post('/utilities/batch-transfer', {
        from_batch_id: Number(pick.batchId),
        to_batch_id: Number(target),
        quantity: typedNumber(quantity),
      });
      picker.current?.clear();
      choose(NO_ITEM_BATCH);
      setQuantity('');
      return 'Quantity transferred';
    });

  const targets = transferTargets(pick.item?.batches ?? [], pick.batchId);
  return (
    <div className="form-grid util-tool">
      <ItemBatchPicker ref={picker} value={pick} onChange={choose} />
      {pick.item && pick.batchId ? (
        <>
          <Field label="Transfer to batch" span={2}>
            <select className="input" value={target} onChange={(e) => setTarget(e.target.value)}>
              <option value="">Choose…</option>
              {targets.map((b) => (
                <option key={String(b.id)} value={String(b.id)}>
                  {targetOptionText(b)}
                </option>
              ))}
            </select>
          </Field>
          <Field label="Quantity">
            <input className="input" inputMode="decimal" value={quantity} onChange={(e) => setQuantity(e.target.value)} />
          </Field>
          <div className="util-end">
            <button type="button" className="btn btn-primary" disabled={busy || !transferSendable(target, quantity)} onClick={() => void send()}>
              Transfer
            </button>
          </div>
        </>
      ) : null}
    </div>
  );
}

type Row = Record<string, unknown>;

export function MinMaxTool() {
  const toast = useToast();
  const [fields, setFields] = useState({ days: '90', lead_days: '7', cover_days: '30' });
  const [rows, setRows] = useState<Row[] | null>(null);
  const [busy, setBusy] = useState<'calculate' | 'update' | null>(null);

  // Any change withdraws a calculation shown.
  const change = (key: keyof typeof fields, value: string) => {
    setFields({ ...fields, [key]: value });
    setRows(null);
  };
  const calculate = async () => {
    setBusy('calculate');
    setRows(null);
    try {
      const { data } = await apiClient.get<{ data?: Row[] }>('/utilities/min-max', { params: fields });
      setRows(Array.isArray(data?.data) ? data.data : []);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(null);
    }
  };
  const update = async () => {
    if (!rows) return;
    setBusy('update');
    try {
      const { data } = await apiClient.post<{ data?: { updated?: number } }>('/utilities/min-max', { rows: levelRows(rows) });
      toast.success(`${data?.data?.updated ?? 0} items updated`);
      setRows(null);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(null);
    }
  };

  const field = (key: keyof typeof fields, label: string) => (
    <Field label={label}>
      <input className="input util-days" inputMode="numeric" value={fields[key]} onChange={(e) => change(key, e.target.value)} />
    </Field>
  );
  return (
    <div className="util-tool">
      <div className="util-row">
        {field('days', 'Sales of last (days)')}
        {field('lead_days', 'Min = days of stock')}
        {field('cover_days', 'Max = days of stock')}
        <button type="button" className="btn btn-primary" disabled={busy !== null} onClick={() => void calculate()}>
          Calculate
        </button>
        {rows && rows.length > 0 ? (
          <button type="button" className="btn" disabled={busy !== null} onClick={() => void update()}>
            Update {rows.length} items
          </button>
        ) : null}
      </div>
      <p className="muted">Items marked &quot;Fixed Min/Max&quot; in the Item Master are skipped.</p>
      {busy ? <Loading /> : rows ? <AutoTable id="min-max" rows={columnsFirst(rows, LEVEL_COLUMNS)} hide={['item_id']} /> : null}
    </div>
  );
}

export function LocationTool() {
  const toast = useToast();
  const query = useList<{ data?: Array<{ rack: string; items: number }> }>('/utilities/locations');
  const [from, setFrom] = useState('');
  const [maker, setMaker] = useState<{ id: ComboId | null; label: string | null }>({ id: null, label: null });
  const [to, setTo] = useState('');
  const { busy, run } = useToolAction();

  const send = () => {
    // Both checks stop before any request.
    const problem = locationProblem(from, maker.id, to);
    if (problem) return toast.error(problem);
    return run(async () => {
      const { data } = await apiClient.post<{ data?: { updated?: number } }>('/utilities/locations', {
        from: from === '' ? null : from,
        to: to.trim(),
        manufacturer_id: maker.id,
      });
      void query.refetch();
      return `${data?.data?.updated ?? 0} items moved to ${to.trim()}`;
    });
  };

  if (query.error) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  return (
    <div className="form-grid util-tool">
      <Field label="Current location">
        <select className="input" value={from} onChange={(e) => setFrom(e.target.value)}>
          <option value="">(any)</option>
          {(query.data?.data ?? []).map((r) => (
            <option key={r.rack} value={r.rack}>
              {r.rack} ({r.items} items)
            </option>
          ))}
        </select>
      </Field>
      <Field label="Only items of company">
        <Combobox
          path="/manufacturers"
          value={maker.id}
          valueLabel={maker.label}
          allowClear
          aria-label="Only items of company"
          onChange={(id, option) => setMaker({ id, label: option?.label ?? null })}
        />
      </Field>
      <Field label="New location">
        <input className="input" value={to} onChange={(e) => setTo(e.target.value)} />
      </Field>
      <div className="util-end">
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void send()}>
          Change location
        </button>
      </div>
    </div>
  );
}

interface CleanUp {
  negative?: Row[];
  inactive?: Row[];
}

export function BatchInitTool() {
  const dialogs = useDialogs();
  const query = useList<{ data?: CleanUp }>('/utilities/batch-init');
  const { busy, run } = useToolAction();
  const report = query.data?.data;

  const initialise = async () => {
    if (!(await dialogs.confirm('Set all negative batches to zero and hide expired empty batches?'))) return;
    await run(async () => {
      const { data } = await apiClient.post<{ data?: { zeroed?: number; deactivated?: number } }>('/utilities/batch-init');
      await query.refetch();
      return `${data?.data?.zeroed ?? 0} zeroed, ${data?.data?.deactivated ?? 0} hidden`;
    });
  };

  if (query.error) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!report) return <Loading />;
  const negative = report.negative ?? [];
  const inactive = report.inactive ?? [];
  return (
    <div className="util-tool">
      <p>
        Negative stock batches: <strong>{negative.length}</strong> · Expired batches with zero stock still shown: <strong>{inactive.length}</strong>
      </p>
      {negative.length > 0 ? (
        <AutoTable
          id="neg-batches"
          rows={columnsFirst(negative, BATCH_COLUMNS)}
          hide={['id', 'item_id']}
          render={{ item: (r) => String((r.item as { name?: unknown } | null)?.name ?? '') }}
        />
      ) : null}
      <div>
        <button type="button" className="btn btn-primary" disabled={busy || (negative.length === 0 && inactive.length === 0)} onClick={() => void initialise()}>
          {busy ? 'Working…' : 'Initialise batches'}
        </button>
      </div>
    </div>
  );
}
