// Voucher entry: receipts, payments, expenses, journals and contra transfers typed by
// keyboard. Several tabs may be open at once, each with its own form.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import { ENTRY_VOUCHER_TYPES, VOUCHER_MODES, type EntryVoucherType, type SavedVoucher, type VoucherMode } from '../../core/records';
import { useAuth } from '../../core/session';
import { useDirty, useTab } from '../../core/workspace';
import {
  Combobox,
  Field,
  Kbd,
  PageHeader,
  SubTabs,
  formatNumber,
  humanize,
  today,
  useFocusRequest,
  useShortcut,
  useToast,
  uuid,
  type ComboboxHandle,
} from '../../kit';
import { JournalGrid, cellId, type JournalGridActions } from './JournalGrid';
import {
  MODE_LABELS,
  VOUCHER_HINTS,
  applyEntryParams,
  balancingLine,
  emptyLine,
  entryTitle,
  formDirty,
  formSavable,
  removeLine,
  splitVoucherErrors,
  startForm,
  typeAmount,
  voucherBalance,
  voucherBody,
  type EntryForm,
  type PartyType,
} from './voucher-entry';
import './voucher-entry.css';

export const NO_RIGHT_TEXT = 'You do not have permission to post vouchers (accounts.voucher).';

/** Data invalidated after a voucher is saved. */
const REFRESHED = ['/vouchers', '/accounts', '/party-ledger', '/reports', '/customers', '/suppliers', '/dashboard'];

interface Marks {
  fields: Record<string, string>;
  lineErrors: Record<string, string>;
  general: string[];
}

const NO_MARKS: Marks = { fields: {}, lineErrors: {}, general: [] };

const EXPENSE_PARAMS = { type: 'expense' };

export default function VoucherEntry() {
  const tab = useTab();
  const { can } = useAuth();
  const toast = useToast();
  const queryClient = useQueryClient();
  const idPrefix = `ve${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const allowed = can('accounts.voucher');

  const [form, setFormState] = useState<EntryForm>(() => startForm(today(), uuid));
  const [marks, setMarks] = useState<Marks>(NO_MARKS);
  const [banner, setBanner] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const live = useRef(form);
  const setForm = useCallback((next: EntryForm) => {
    live.current = next;
    setFormState(next);
  }, []);
  const patch = useCallback(
    (changes: Partial<EntryForm>) => {
      setForm({ ...live.current, ...changes });
      const touched = Object.keys(changes);
      setMarks((m) => {
        if (!touched.some((k) => m.fields[k])) return m;
        const fields = { ...m.fields };
        for (const k of touched) delete fields[k];
        return { ...m, fields };
      });
    },
    [setForm],
  );
  const savingRef = useRef(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const partyRef = useRef<ComboboxHandle>(null);
  const expenseRef = useRef<ComboboxHandle>(null);
  const later = useFocusRequest();

  const balance = useMemo(() => voucherBalance(form.lines), [form.lines]);
  const savable = allowed && !saving && formSavable(form);
  const isParty = form.type === 'receipt' || form.type === 'payment';
  const isGrid = form.type === 'journal' || form.type === 'contra';

  // ---- tab ----
  const { setTitle, params, nonce, active } = tab;
  useEffect(() => setTitle(entryTitle(form.type)), [setTitle, form.type]);
  useDirty(formDirty(form));
  useEffect(() => {
    setForm(applyEntryParams(live.current, params));
    // Applied when the tab is (re)opened with parameters, not on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nonce]);

  const focusPicker = useCallback(() => {
    later(() => {
      const f = live.current;
      if ((f.type === 'receipt' || f.type === 'payment') && f.party_id === null) partyRef.current?.focus();
      else if (f.type === 'expense' && f.expense_account_id === null) expenseRef.current?.focus();
    });
  }, [later]);
  useEffect(() => {
    if (active) focusPicker();
  }, [active, form.type, focusPicker]);

  // ---- grid ----
  const focusCell = useCallback(
    (key: string, col: 'account' | 'debit' | 'credit') =>
      later(() => {
        const el = rootRef.current?.querySelector<HTMLInputElement>(`#${cellId(idPrefix, key, col)}`);
        el?.focus();
        if (col !== 'account') el?.select();
      }),
    [later, idPrefix],
  );
  const dropLineError = (key: string) =>
    setMarks((m) => {
      if (!m.lineErrors[key]) return m;
      const lineErrors = { ...m.lineErrors };
      delete lineErrors[key];
      return { ...m, lineErrors };
    });
  const setLines = (lines: EntryForm['lines']) => setForm({ ...live.current, lines });
  const gridActions: JournalGridActions = {
    setAccount: (key, id, name) => {
      setLines(live.current.lines.map((l) => (l.key === key ? { ...l, account_id: id, account_name: name } : l)));
      dropLineError(key);
    },
    typeAmount: (key, side, text) => setLines(live.current.lines.map((l) => (l.key === key ? typeAmount(l, side, text) : l))),
    add: () => {
      const line = balancingLine(live.current.lines, uuid());
      setLines([...live.current.lines, line]);
      focusCell(line.key, 'account');
    },
    remove: (key) => {
      setLines(removeLine(live.current.lines, key, uuid()));
      dropLineError(key);
    },
    focus: focusCell,
  };

  // ---- save ----
  const save = async () => {
    if (savingRef.current) return;
    const f = live.current;
    if (!allowed || !formSavable(f)) return;
    savingRef.current = true;
    setSaving(true);
    try {
      const answer = (await apiClient.post<{ data?: SavedVoucher }>('/vouchers', voucherBody(f))).data;
      const saved = answer?.data;
      const no = saved?.voucher_no ?? '';
      setBanner(`Saved ${humanize(saved?.voucher_type ?? f.type)} voucher ${no} for ${formatNumber(saved?.total)}.`);
      toast.success(`Voucher ${no} saved`);
      setForm({ ...live.current, amount: '', reference: '', narration: '', lines: [emptyLine(uuid()), emptyLine(uuid())] });
      setMarks(NO_MARKS);
      void invalidatePrefixes(queryClient, ...REFRESHED);
      later(() => {
        if (live.current.type === 'expense') expenseRef.current?.focus();
        else if (live.current.type === 'receipt' || live.current.type === 'payment') partyRef.current?.focus();
      });
    } catch (error) {
      const split = splitVoucherErrors(validationErrors(error), f.lines);
      setMarks(split);
      toast.error(errorMessage(error));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  useShortcut('save', () => void save());
  useShortcut('confirm', () => void save());

  // Enter in a field submits; keys a picker or the grid used are left alone.
  const onFormKey = (e: KeyboardEvent<HTMLFormElement>) => {
    if (e.key !== 'Enter' || e.ctrlKey || e.altKey || e.metaKey || e.defaultPrevented) return;
    if (!(e.target instanceof HTMLInputElement) || e.nativeEvent.isComposing) return;
    e.preventDefault();
    void save();
  };

  const changeType = (type: EntryVoucherType) => {
    setForm({ ...live.current, type });
    setMarks(NO_MARKS);
  };

  return (
    <div ref={rootRef} className="page voucher-entry" data-testid="voucher-entry">
      <PageHeader
        title="Voucher Entry"
        sub={VOUCHER_HINTS[form.type]}
        actions={
          <button type="button" className="btn btn-primary" title="Save (Ctrl+S / Ctrl+Enter)" disabled={!savable} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save'} <Kbd action="save" />
          </button>
        }
      />
      <SubTabs<EntryVoucherType> value={form.type} onChange={changeType} items={ENTRY_VOUCHER_TYPES.map((t) => ({ value: t, label: humanize(t) }))} />
      {banner ? (
        <div className="alert alert-success" role="status">
          {banner}
        </div>
      ) : null}
      <form
        className="card ve-form"
        noValidate
        onKeyDown={onFormKey}
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <div className="form-grid">
          <Field label="Date" required error={marks.fields.date}>
            <input className="input" type="date" aria-label="Date" max={today()} value={form.date} onChange={(e) => patch({ date: e.target.value })} />
          </Field>
          {isParty ? (
            <>
              <Field label="Party type" error={marks.fields.party_type}>
                <select
                  className="input"
                  aria-label="Party type"
                  value={form.party_type}
                  onChange={(e) => patch({ party_type: e.target.value as PartyType, party_id: null, party_name: '' })}
                >
                  <option value="customer">Customer</option>
                  <option value="supplier">Supplier</option>
                </select>
              </Field>
              <Field label={form.party_type === 'customer' ? 'Customer' : 'Supplier'} required error={marks.fields.party_id} span={2}>
                <Combobox
                  key={form.party_type}
                  ref={partyRef}
                  aria-label={form.party_type === 'customer' ? 'Customer' : 'Supplier'}
                  path={form.party_type === 'customer' ? '/customers' : '/suppliers'}
                  placeholder={form.party_type === 'customer' ? 'Search customer…' : 'Search supplier…'}
                  value={form.party_id}
                  valueLabel={form.party_name}
                  onChange={(id, option) => patch({ party_id: id === null ? null : Number(id), party_name: option?.label ?? '' })}
                />
              </Field>
            </>
          ) : null}
          {form.type === 'expense' ? (
            <Field label="Expense account" required error={marks.fields.expense_account_id} span={2}>
              <Combobox
                ref={expenseRef}
                aria-label="Expense account"
                path="/accounts"
                params={EXPENSE_PARAMS}
                placeholder="Rent, salary, electricity…"
                value={form.expense_account_id}
                valueLabel={form.expense_account_name}
                onChange={(id, option) => patch({ expense_account_id: id === null ? null : Number(id), expense_account_name: option?.label ?? '' })}
              />
            </Field>
          ) : null}
          {!isGrid ? (
            <>
              <Field label="Amount" required error={marks.fields.amount}>
                <input
                  className="input ve-amount"
                  type="number"
                  min={0}
                  step={0.01}
                  inputMode="decimal"
                  aria-label="Amount"
                  value={form.amount}
                  onChange={(e) => patch({ amount: e.target.value })}
                />
              </Field>
              <Field label="Mode" error={marks.fields.mode}>
                <select className="input" aria-label="Mode" value={form.mode} onChange={(e) => patch({ mode: e.target.value as VoucherMode })}>
                  {VOUCHER_MODES.map((m) => (
                    <option key={m} value={m}>
                      {MODE_LABELS[m]}
                    </option>
                  ))}
                </select>
              </Field>
            </>
          ) : null}
          {isParty ? (
            <Field label="Reference" hint="Cheque / UTR / txn no." error={marks.fields.reference}>
              <input className="input" aria-label="Reference" maxLength={100} value={form.reference} onChange={(e) => patch({ reference: e.target.value })} />
            </Field>
          ) : null}
          <Field label="Narration" error={marks.fields.narration} span={isGrid ? 3 : 4}>
            <input
              className="input"
              aria-label="Narration"
              placeholder="Optional"
              maxLength={500}
              value={form.narration}
              onChange={(e) => patch({ narration: e.target.value })}
            />
          </Field>
        </div>
        {isGrid ? (
          <JournalGrid
            type={form.type as 'journal' | 'contra'}
            lines={form.lines}
            balance={balance}
            lineErrors={marks.lineErrors}
            actions={gridActions}
            idPrefix={idPrefix}
          />
        ) : null}
        {marks.general.length > 0 ? (
          <div className="alert alert-error" role="alert">
            {marks.general.map((g, i) => (
              <div key={i}>{g}</div>
            ))}
          </div>
        ) : null}
      </form>
      {!allowed ? <div className="alert alert-warn">{NO_RIGHT_TEXT}</div> : null}
    </div>
  );
}
