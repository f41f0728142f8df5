// Purchase entry: a supplier's bill keyed line by line (one line per batch), checked while
// typing, totalled to the rupee, and booked into stock by one request.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { isNativeApp } from '../../core/bridge';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import type { Item, ItemLookupHit } from '../../core/records/items';
import type { PurchaseOrder } from '../../core/records/purchases';
import { calcPurchaseTotals } from '../../core/sales/totals';
import { useDirty, useOptionalWorkspace, useTab } from '../../core/workspace';
import {
  Combobox,
  Field,
  ItemSearch,
  Kbd,
  PageHeader,
  cls,
  focusCellIn,
  reuseUnchanged,
  today as localToday,
  useDialogs,
  useFocusRequest,
  useShortcut,
  useToast,
  useWorkspaceWidth,
  uuid,
  wholeTextSelected,
  widthClasses,
  type ComboboxHandle,
  type ItemSearchHandle,
} from '../../kit';
import { SupplierRatesDialog } from '../../kit/supplier-rates';
import {
  PURCHASE_GRID_COLUMNS,
  buildPurchaseInput,
  cellInvalid,
  checkHeader,
  checkPurchaseLine,
  duplicateRow,
  emptyHeader,
  fetchOpenPurchaseOrders,
  generalChecks,
  purchaseTabTitle,
  readPurchaseOrder,
  rowFromItem,
  rowFromSearchHit,
  rowsFromOrder,
  splitPurchaseErrors,
  withOrder,
  type CellTexts,
  type Getter,
  type HeaderErrors,
  type HeaderField,
  type PurchaseColumn,
  type PurchaseEntryHeader,
  type PurchaseEntryRow,
  type PurchaseLineCheck,
} from './purchase';
import { PurchaseGrid, type PurchaseGridActions } from './PurchaseGrid';
import { PurchaseTotalsCard } from './PurchaseTotalsCard';
import './purchase-entry.css';

export const SEARCH_PLACEHOLDER = 'Add item - name / composition / barcode (Ctrl+K)';
const SEARCH_PLACEHOLDER_APP = 'Add item - name / composition / barcode';
export const DISCARD_TEXT = 'Discard this purchase entry?';
export const SELECT_LINE_TEXT = 'Select a line first (F11 compares supplier rates of the current line).';
const WIDTH_LIMITS = [1440, 1200, 760] as const;

const get: Getter = async (path, params) => (await apiClient.get(path, { params })).data;

function sameCheck(a: PurchaseLineCheck, b: PurchaseLineCheck): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

interface Marks {
  header: HeaderErrors;
  general: string[];
  cells: Map<string, CellTexts>;
  saveAttempted: boolean;
}

const NO_MARKS: Marks = { header: {}, general: [], cells: new Map(), saveAttempted: false };

export default function PurchaseEntryScreen() {
  const tab = useTab();
  const workspace = useOptionalWorkspace();
  const toast = useToast();
  const dialogs = useDialogs();
  const queryClient = useQueryClient();

  const [header, setHeaderState] = useState<PurchaseEntryHeader>(() => emptyHeader(localToday()));
  const [rows, setRowsState] = useState<PurchaseEntryRow[]>([]);
  const [currentIndex, setCurrentIndex] = useState(-1);
  const [marks, setMarks] = useState<Marks>(NO_MARKS);
  const [saving, setSaving] = useState(false);
  const [loadingOrder, setLoadingOrder] = useState(false);
  const [ratesOpen, setRatesOpen] = useState(false);

  // The latest state for handlers that run between renders (keys, answers, timers).
  const live = useRef({ header, rows, currentIndex });
  live.current.currentIndex = currentIndex;
  const setHeader = useCallback((next: PurchaseEntryHeader) => {
    live.current.header = next;
    setHeaderState(next);
  }, []);
  const setRows = useCallback((next: PurchaseEntryRow[]) => {
    live.current.rows = next;
    setRowsState(next);
  }, []);
  const savingRef = useRef(false);

  const rootRef = useRef<HTMLDivElement>(null);
  const gridBox = useRef<HTMLDivElement>(null);
  const searchRef = useRef<ItemSearchHandle>(null);
  const supplierRef = useRef<ComboboxHandle>(null);
  const dateRef = useRef<HTMLInputElement>(null);
  const width = useWorkspaceWidth(rootRef);

  // Every change checks every line; a line whose check did not change keeps its object.
  const checkCache = useRef(new Map<string, PurchaseLineCheck>());
  const checks = useMemo(() => {
    const day = localToday();
    const next = new Map(rows.map((row) => [row.key, checkPurchaseLine(row, day)] as const));
    checkCache.current = reuseUnchanged(checkCache.current, next, sameCheck);
    return checkCache.current;
  }, [rows]);
  const totals = useMemo(() => calcPurchaseTotals(rows, header.other_charges), [rows, header.other_charges]);
  const current = currentIndex >= 0 && currentIndex < rows.length ? rows[currentIndex] : null;

  // ---- focus ----
  const later = useFocusRequest();
  const focusSearch = useCallback(() => later(() => searchRef.current?.focus()), [later]);
  const focusCell = useCallback(
    (key: string, col: PurchaseColumn) =>
      later(() => {
        if (!focusCellIn(rootRef.current, key, col)) searchRef.current?.focus();
      }),
    [later],
  );

  useEffect(() => {
    if (tab.active) focusSearch();
  }, [tab.active, focusSearch]);

  // ---- tab ----
  const { setTitle } = tab;
  const title = purchaseTabTitle(header);
  useEffect(() => {
    if (workspace) setTitle(title);
  }, [workspace, setTitle, title]);
  useDirty(rows.length > 0);

  // ---- edits ----
  const patchHeader = useCallback(
    (patch: Partial<PurchaseEntryHeader>) => {
      setHeader({ ...live.current.header, ...patch });
      const touched = Object.keys(patch) as HeaderField[];
      setMarks((m) => {
        if (!touched.some((f) => m.header[f])) return m;
        const headerErrors = { ...m.header };
        for (const f of touched) delete headerErrors[f];
        return { ...m, header: headerErrors };
      });
    },
    [setHeader],
  );

  const addRows = useCallback(
    (added: PurchaseEntryRow[], replace = false) => {
      const base = replace ? [] : live.current.rows;
      setRows([...base, ...added]);
      if (added.length > 0) {
        setCurrentIndex(base.length);
        focusCell(added[0].key, 'batch_no');
      }
    },
    [setRows, focusCell],
  );

  const dropCellErrors = useCallback(() => setMarks((m) => (m.cells.size ? { ...m, cells: new Map() } : m)), []);

  const removeLine = useCallback(
    (key: string) => {
      const list = live.current.rows;
      const at = list.findIndex((r) => r.key === key);
      if (at < 0) return;
      const next = list.filter((r) => r.key !== key);
      setRows(next);
      dropCellErrors();
      const keep = Math.min(live.current.currentIndex < 0 ? at : live.current.currentIndex, next.length - 1);
      setCurrentIndex(keep);
      if (keep >= 0) focusCell(next[keep].key, 'batch_no');
      else focusSearch();
    },
    [setRows, dropCellErrors, focusCell, focusSearch],
  );

  const duplicateLine = useCallback(
    (key: string) => {
      const list = live.current.rows;
      const at = list.findIndex((r) => r.key === key);
      if (at < 0) return;
      const copy = duplicateRow(list[at], uuid());
      setRows([...list.slice(0, at + 1), copy, ...list.slice(at + 1)]);
      dropCellErrors();
      setCurrentIndex(at + 1);
      focusCell(copy.key, 'batch_no');
    },
    [setRows, dropCellErrors, focusCell],
  );

  const gridActions = useMemo<PurchaseGridActions>(
    () => ({
      change: (key, col, value) => {
        setRows(live.current.rows.map((r) => (r.key === key ? { ...r, [col]: value } : r)));
        setMarks((m) => {
          const own = m.cells.get(key);
          if (!own?.[col]) return m;
          const cells = new Map(m.cells);
          const rest = { ...own };
          delete rest[col];
          cells.set(key, rest);
          return { ...m, cells };
        });
      },
      touch: (key) => {
        const at = live.current.rows.findIndex((r) => r.key === key);
        if (at >= 0) setCurrentIndex(at);
      },
      remove: removeLine,
      focusCell: (key, col) => void focusCellIn(rootRef.current, key, col),
      focusSearch: () => searchRef.current?.focus(),
    }),
    [setRows, removeLine],
  );

  const onItemPicked = useCallback((hit: ItemLookupHit) => addRows([rowFromSearchHit(hit, uuid())]), [addRows]);

  // ---- purchase orders ----
  const loadOrder = useCallback(
    async (id: number, replace: boolean | 'ask') => {
      setLoadingOrder(true);
      try {
        const { order, items } = await readPurchaseOrder(get, id);
        let replacing = live.current.rows.length === 0 || replace === true;
        if (replace === 'ask' && live.current.rows.length > 0) {
          replacing = await dialogs.confirm(
            `Replace the ${live.current.rows.length} existing line(s) with the lines of ${order.po_no}? (Cancel appends them.)`,
            { confirmText: 'Replace' },
          );
        }
        const loaded = rowsFromOrder(order, items, uuid);
        const next = withOrder(live.current.header, live.current.rows, order, loaded, replacing);
        setHeader(next.header);
        setRows(next.rows);
        dropCellErrors();
        toast.info(`Loaded ${loaded.length} line(s) from ${order.po_no}. Enter batch & expiry for each.`);
        if (loaded.length > 0) {
          setCurrentIndex(next.rows.length - loaded.length);
          focusCell(loaded[0].key, 'batch_no');
        }
      } catch (error) {
        toast.error(errorMessage(error, 'Could not load purchase order'));
      } finally {
        setLoadingOrder(false);
      }
    },
    [dialogs, setHeader, setRows, dropCellErrors, toast, focusCell],
  );

  const supplierId = header.supplier_id;
  const fetchOrders = useCallback((text: string) => fetchOpenPurchaseOrders(get, supplierId, text), [supplierId]);

  // ---- tab parameters, applied whenever the tab is opened with new ones ----
  const params = tab.params;
  const nonce = tab.nonce;
  useEffect(() => {
    const supplierParam = Number(params.supplierId) || null;
    const orderParam = Number(params.purchaseOrderId) || null;
    const itemParam = Number(params.itemId) || null;
    if (supplierParam && !orderParam) {
      setHeader({ ...live.current.header, supplier_id: supplierParam, supplier_name: '' });
      get(`/suppliers/${supplierParam}`).then(
        (body) => {
          const name = (body as { data?: { name?: string } })?.data?.name;
          if (name && live.current.header.supplier_id === supplierParam) setHeader({ ...live.current.header, supplier_name: name });
        },
        () => {},
      );
    }
    if (orderParam) void loadOrder(orderParam, live.current.rows.length === 0);
    if (itemParam) {
      get(`/items/${itemParam}`).then(
        (body) => {
          const item = (body as { data?: Item })?.data;
          if (item) addRows([rowFromItem(item, uuid())]);
        },
        (error: unknown) => toast.error(errorMessage(error)),
      );
    }
    // Parameters are read when the tab is (re)opened with them, not on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nonce]);

  // ---- clear and save ----
  const clear = useCallback(() => {
    setHeader(emptyHeader(localToday()));
    setRows([]);
    setCurrentIndex(-1);
    setMarks(NO_MARKS);
    setRatesOpen(false);
  }, [setHeader, setRows]);

  const askClear = async () => {
    if (live.current.rows.length > 0) {
      const ok = await dialogs.confirm(DISCARD_TEXT, { danger: true, confirmText: 'Discard' });
      if (!ok) return;
    }
    clear();
    later(() => supplierRef.current?.focus());
  };

  const save = async () => {
    if (savingRef.current) return;
    savingRef.current = true;
    try {
      await saveNow();
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const saveNow = async () => {
    const { header: h, rows: list } = live.current;
    const day = localToday();
    const lineChecks = list.map((r) => checkPurchaseLine(r, day));
    const headerErrors = checkHeader(h, day);
    const general = generalChecks(h, lineChecks, calcPurchaseTotals(list, h.other_charges));
    setMarks((m) => ({ ...m, saveAttempted: true, header: headerErrors, general }));
    if (Object.keys(headerErrors).length > 0 || general.length > 0) {
      if (headerErrors.supplier_id) later(() => supplierRef.current?.focus());
      else {
        const at = lineChecks.findIndex((c) => Object.keys(c.errors).length > 0);
        if (at >= 0) {
          const col = PURCHASE_GRID_COLUMNS.find((c) => cellInvalid(list[at], c, lineChecks[at], undefined, true));
          if (col) {
            setCurrentIndex(at);
            focusCell(list[at].key, col);
          }
        }
      }
      return;
    }
    const warned = lineChecks.filter((c) => c.warnings.length > 0).length;
    if (warned > 0) {
      const ok = await dialogs.confirm(`${warned} line(s) have warnings (MRP / sale rate / near expiry). Save anyway?`, {
        confirmText: 'Save anyway',
      });
      if (!ok) return;
    }
    const input = buildPurchaseInput(h, list, lineChecks);
    setSaving(true);
    try {
      const body = (await apiClient.post('/purchases', input)).data as { data?: { entry_no?: string } };
      toast.success(`Purchase saved - entry ${body?.data?.entry_no ?? ''} (${input.invoice_no})`);
      // The toast shows first; the lines go in the next task (saving stays locked till then).
      await new Promise((resolve) => setTimeout(resolve, 0));
      void invalidatePrefixes(queryClient, '/purchases', '/purchase-orders', '/inventory', '/items');
      clear();
      later(() => supplierRef.current?.focus());
    } catch (error) {
      const fields = validationErrors(error);
      if (Object.keys(fields).length > 0) {
        const split = splitPurchaseErrors(fields, list);
        setMarks((m) => ({ ...m, header: { ...m.header, ...split.header }, general: split.general, cells: split.cells }));
      } else {
        setMarks((m) => ({ ...m, general: [errorMessage(error)] }));
      }
    }
  };

  // ---- keys, in the tab's scope ----
  const focusedCell = (): HTMLInputElement | null => {
    const el = document.activeElement;
    return el instanceof HTMLInputElement && el.dataset.line && gridBox.current?.contains(el) ? el : null;
  };
  const lineInFocus = (): string | null => focusedCell()?.dataset.line ?? current?.key ?? null;

  useShortcut('save', () => void save());
  useShortcut('confirm', () => void save());
  useShortcut('search', () => searchRef.current?.focus());
  useShortcut('date', () => dateRef.current?.focus());
  useShortcut('removeLine', () => {
    const cell = focusedCell();
    if (!cell || !wholeTextSelected(cell)) return false;
    removeLine(cell.dataset.line as string);
  });
  useShortcut('delete', () => {
    const key = lineInFocus();
    if (!key) return false;
    removeLine(key);
  });
  useShortcut('duplicateLine', () => {
    const key = lineInFocus();
    if (!key) return false;
    duplicateLine(key);
  });
  useShortcut('supplierRates', () => {
    if (!current) toast.info(SELECT_LINE_TEXT);
    else setRatesOpen(true);
  });

  // The item search keeps its element while its inputs stay, so typing in the grid does not
  // render it again.
  const native = isNativeApp();
  const itemSearch = useMemo(
    () => (
      <ItemSearch
        ref={searchRef}
        className="pe-search"
        placeholder={native ? SEARCH_PLACEHOLDER_APP : SEARCH_PLACEHOLDER}
        showRate={false}
        onPick={onItemPicked}
      />
    ),
    [native, onItemPicked],
  );

  const invoiceProblem = marks.header.invoice_no;
  const generalShown = marks.general.filter((g) => g !== invoiceProblem);

  return (
    <div ref={rootRef} className={cls('page pe', ...widthClasses(width, 'pe-w', WIDTH_LIMITS))} data-testid="purchase-entry">
      <PageHeader
        title="Purchase Entry"
        sub="Rates exclude GST · expiry as MM/YY"
        actions={
          <>
            <button type="button" className="btn" title="Create a new item master" onClick={() => tab.open('items', { mode: 'new' })}>
              New item
            </button>
            <button
              type="button"
              className="btn"
              title="Supplier rate comparison for current line"
              disabled={!current}
              onClick={() => setRatesOpen(true)}
            >
              Rates <Kbd action="supplierRates" />
            </button>
            <button type="button" className="btn" onClick={() => void askClear()}>
              Clear
            </button>
            <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
              {saving ? 'Saving…' : 'Save'} <Kbd action="save" />
            </button>
          </>
        }
      />

      {invoiceProblem ? (
        <div className="alert alert-error" role="alert">
          {`Invoice problem: ${invoiceProblem}`}
        </div>
      ) : null}
      {generalShown.length > 0 ? (
        <div className="alert alert-error pe-general" role="alert">
          {generalShown.map((g, i) => (
            <div key={i}>{g}</div>
          ))}
        </div>
      ) : null}

      <div className="card pe-header" role="group" aria-label="Bill">
        <Field label="Supplier" required error={marks.header.supplier_id} className="pe-f-supplier">
          <Combobox<{ id: number; name: string }>
            ref={supplierRef}
            path="/suppliers"
            aria-label="Supplier"
            placeholder="Search supplier…"
            value={header.supplier_id}
            valueLabel={header.supplier_name}
            onChange={(id, option) =>
              patchHeader(id === null ? { supplier_id: null, supplier_name: '' } : { supplier_id: Number(id), supplier_name: option?.label ?? '' })
            }
          />
        </Field>
        <Field label="Invoice no" required error={marks.header.invoice_no} className="pe-f-invoice">
          <input
            className={cls('input', marks.header.invoice_no && 'invalid')}
            aria-label="Invoice no"
            placeholder="Supplier bill no"
            autoComplete="off"
            value={header.invoice_no}
            onChange={(e) => patchHeader({ invoice_no: e.target.value })}
          />
        </Field>
        <Field
          label={
            <>
              {'Invoice date '}
              <Kbd action="date" />
            </>
          }
          required
          error={marks.header.invoice_date}
        >
          <input
            ref={dateRef}
            className="input"
            type="date"
            aria-label="Invoice date"
            value={header.invoice_date}
            onChange={(e) => patchHeader({ invoice_date: e.target.value })}
          />
        </Field>
        <Field label="Received date" error={marks.header.received_date}>
          <input
            className="input"
            type="date"
            aria-label="Received date"
            value={header.received_date}
            onChange={(e) => patchHeader({ received_date: e.target.value })}
          />
        </Field>
        <Field label="Purchase order" error={marks.header.purchase_order_id}>
          <Combobox<PurchaseOrder>
            key={header.supplier_id ?? 'any'}
            fetcher={fetchOrders}
            aria-label="Purchase order"
            placeholder={header.supplier_id !== null ? 'Optional - pick open PO' : 'Optional'}
            value={header.purchase_order_id}
            valueLabel={header.po_label}
            onChange={(id) => {
              if (id === null) patchHeader({ purchase_order_id: null, po_label: '' });
              else void loadOrder(Number(id), 'ask');
            }}
          />
        </Field>
        <Field label="Notes" error={marks.header.notes} className="pe-f-notes">
          <input
            className="input"
            aria-label="Notes"
            maxLength={1000}
            value={header.notes}
            onChange={(e) => patchHeader({ notes: e.target.value.slice(0, 1000) })}
          />
        </Field>
      </div>

      <div className="pe-body">
        <div className="pe-main">
          <div className="pe-search-row">
            {itemSearch}
            {loadingOrder ? <span className="muted">Loading PO…</span> : null}
          </div>
          <div className="pe-grid-box" ref={gridBox}>
            <PurchaseGrid
              rows={rows}
              checks={checks}
              serverErrors={marks.cells}
              saveAttempted={marks.saveAttempted}
              currentIndex={currentIndex}
              totals={totals}
              actions={gridActions}
            />
          </div>
          {native ? null : (
            <div className="pe-hints small muted">
              <span>
                <kbd>Enter</kbd> next cell
              </span>
              <span>
                <kbd>↑</kbd>/<kbd>↓</kbd> same column
              </span>
              <span>
                <Kbd action="removeLine" />/<Kbd action="delete" /> remove line
              </span>
              <span>
                <Kbd action="duplicateLine" /> duplicate (2nd batch)
              </span>
              <span>
                <Kbd action="supplierRates" /> supplier rates
              </span>
              <span>
                <Kbd action="date" /> invoice date
              </span>
              <span>
                <Kbd action="save" /> / <Kbd action="confirm" /> save
              </span>
            </div>
          )}
        </div>
        <PurchaseTotalsCard header={header} totals={totals} errors={marks.header} onChange={patchHeader} />
      </div>

      <SupplierRatesDialog
        open={ratesOpen && current !== null}
        itemId={current?.item_id ?? null}
        itemName={current?.item_name ?? ''}
        onClose={() => setRatesOpen(false)}
      />
    </div>
  );
}
