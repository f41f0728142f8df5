// The counter billing screen: one bill per tab. Search or scan a medicine, take a batch,
// edit rate, quantity and discount in the grid, and watch totals and line checks follow
// every keystroke.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isNativeApp } from '../../core/bridge';
import { toNumber } from '../../core/money';
import { settingOrDefault } from '../../core/records';
import type { ItemLookupHit, LookupBatch } from '../../core/records/items';
import { DOCUMENT_TYPES, DOCUMENT_TYPE_LABELS, SALE_TYPES } from '../../core/sales/sales';
import { useAuth } from '../../core/session';
import { useDirty, useOptionalWorkspace, useTab } from '../../core/workspace';
import {
  Badge,
  Combobox,
  ItemSearch,
  Kbd,
  cls,
  focusCellIn,
  formatNumber,
  humanize,
  neighbourAfterRemove,
  reuseUnchanged,
  useFocusRequest,
  useWorkspaceWidth,
  wholeTextSelected,
  widthClasses,
  useDialogs,
  useShortcut,
  useToast,
  type ItemSearchHandle,
} from '../../kit';
import {
  WALK_IN,
  billReducer,
  billTabTitle,
  billTotals,
  dateEditable,
  decidePick,
  documentTypeParam,
  initialBill,
  isBlocking,
  lineIssues,
  localToday,
  newLineKey,
  pickChange,
  prescriptionNeeded,
  currentLine as findCurrentLine,
  type BillChange,
  type BillDraft,
  type LineIssues,
} from './bill';
import { SupplierRatesDialog } from '../../kit/supplier-rates';
import { BatchChooser } from './BatchChooser';
import { BillContext, type BillContextValue, type FocusTarget, type SalesEntryViewProps } from './bill-context';
import { BillLoyalty, BillOffers, useOfferControls } from './BillOffers';
import { useCheckout } from './Checkout';
import { useHeldBills } from './HeldBills';
import { useShortBook } from './ShortBook';
import { useAlternatives } from './Alternatives';
import { useReturnHandOff } from './ReturnHandOff';
import { MarginPanel } from './MarginPanel';
import { BillGrid, type CellColumn, type GridActions } from './BillGrid';
import {
  customerOption,
  customerPatch,
  firstBlockingLine,
  freeCustomerPatch,
  someLineDiffers,
  type CustomerRow,
} from './screen-rules';
import { TotalsPanel } from './TotalsPanel';
import './sales-entry.css';

export const SEARCH_PLACEHOLDER = 'Scan Barcode or Enter Name / Composition…';
export const NO_LINES_TEXT = 'Add at least one item to the bill.';
export const SELECT_LINE_TEXT = 'Select a line first.';
export const DISCARD_TEXT = 'Discard the current bill and start a new one?';
export const RX_WARNING_TEXT =
  'This bill contains Schedule H1 / X or prescription-only medicines. Attach the prescription before billing.';
const CUSTOMER_TOOLTIP =
  'Type any name for a cash bill - no need to add a customer. Press ↓ to pick a saved (credit) party.';
/** The widths at which the billing screen changes its layout. */
const WIDTH_LIMITS = [920, 780, 760, 540] as const;

function sameIssues(a: LineIssues, b: LineIssues): boolean {
  return a.quantity === b.quantity && a.rate === b.rate && a.rateWarning === b.rateWarning && a.discount === b.discount;
}

function isOn(value: unknown): boolean {
  return value === true || value === 1 || value === '1' || value === 'true';
}

export function SalesEntryView(props: SalesEntryViewProps) {
  const {
    onItemDiscount,
    onBillDiscount,
    onKit,
    onReturnMode,
    onPayment,
    onPrint,
    onNew,
    onAttachPrescription,
    onHold,
    holding,
    onResume,
    countersRow,
    onShortBook,
    onAlternatives,
    shortBookButton,
    billNo,
    prescriptionBox,
    extraActions,
    totalsTop,
    children,
  } = props;
  const { session } = useAuth();
  const settings = session?.company?.settings;
  const flagshipEnabled = isOn(settingOrDefault(settings, 'flagship_enabled'));
  const gstOff = settingOrDefault(settings, 'gst_billing') === 'non_gst';
  const toast = useToast();
  const dialogs = useDialogs();
  const tab = useTab();
  const workspace = useOptionalWorkspace();

  // The bill lives in a ref as well, so two changes in one event both see the latest bill.
  const [bill, setBill] = useState<BillDraft>(() => initialBill());
  const billRef = useRef(bill);
  const dispatch = useCallback((change: BillChange) => {
    const next = billReducer(billRef.current, change);
    billRef.current = next;
    setBill(next);
  }, []);
  const [currentKey, setCurrentKey] = useState<string | null>(null);
  const [chooser, setChooser] = useState<{ item: ItemLookupHit; replaceKey?: string } | null>(null);
  const [ratesOf, setRatesOf] = useState<{ id: number; name: string } | null>(null);

  // Unchanged issues keep their object, so the grid redraws only the lines whose checks changed;
  // the map itself changes only with the lines (a keystroke in the header leaves the grid alone).
  const issueCache = useRef(new Map<string, LineIssues>());
  const { lines, document_type: documentType } = bill;
  const issues = useMemo(() => {
    const next = reuseUnchanged(issueCache.current, lineIssues({ lines, document_type: documentType }), sameIssues);
    issueCache.current = next;
    return next;
  }, [lines, documentType]);
  const totals = useMemo(() => billTotals(bill), [bill]);
  const blocking = isBlocking(issues);
  const current = findCurrentLine(bill, currentKey);
  const flagship = bill.document_type === 'flagship';
  const today = localToday();

  const rootRef = useRef<HTMLDivElement>(null);
  const gridBox = useRef<HTMLDivElement>(null);
  const searchRef = useRef<ItemSearchHandle>(null);
  const dateRef = useRef<HTMLInputElement>(null);
  const width = useWorkspaceWidth(rootRef);
  const narrow = width > 0 && width <= 760;

  // ---- focus requests, carried out a moment after the change that asks for them ----
  const later = useFocusRequest();
  const requestFocus = useCallback(
    (target: FocusTarget) =>
      later(() => {
        if (target !== 'search' && focusCellIn(rootRef.current, target.key, target.col)) return;
        searchRef.current?.focus();
      }),
    [later],
  );

  useEffect(() => {
    if (tab.active) requestFocus('search');
  }, [tab.active, requestFocus]);

  // ---- tab: title, unsaved mark, parameters ----
  const [openedTitle] = useState(() => workspace?.tabs.find((t) => t.id === tab.tabId)?.title ?? 'Sales Entry');
  const { setTitle } = tab;
  const title = billTabTitle(bill, openedTitle);
  useEffect(() => {
    if (workspace) setTitle(title);
  }, [workspace, setTitle, title]);
  useDirty(bill.lines.length > 0 && !bill.saved);

  const documentTypeWanted = documentTypeParam(tab.params.documentType);
  useEffect(() => {
    if (documentTypeWanted && billRef.current.lines.length === 0) dispatch({ type: 'set', patch: { document_type: documentTypeWanted } });
  }, [tab.nonce, documentTypeWanted, dispatch]);

  // ---- picking ----
  const pickBatch = useCallback(
    (item: ItemLookupHit, batch: LookupBatch, replaceKey?: string) => {
      const { change, key } = pickChange(billRef.current, item, batch, { gstOff, replaceKey });
      dispatch(change);
      setCurrentKey(key);
      requestFocus({ key, col: 'qty' });
    },
    [dispatch, gstOff, requestFocus],
  );

  const pickItem = useCallback(
    (item: ItemLookupHit, replaceKey?: string) => {
      const decision = decidePick(item, billRef.current.document_type === 'flagship');
      if (decision.kind === 'refuse') {
        toast.error(decision.message);
        requestFocus(replaceKey ? { key: replaceKey, col: 'qty' } : 'search');
      } else if (decision.kind === 'batch') pickBatch(item, decision.batch, replaceKey);
      else setChooser({ item, replaceKey });
    },
    [pickBatch, requestFocus, toast],
  );
  const onItemPicked = useCallback((item: ItemLookupHit) => pickItem(item), [pickItem]);

  // A batch taken in the chooser goes on the bill once the dialog is gone: the dialog hands the
  // focus back when it closes, and the line's quantity must get it after that.
  const chosen = useRef<{ item: ItemLookupHit; batch: LookupBatch; replaceKey?: string } | null>(null);
  useEffect(() => {
    const taken = chosen.current;
    if (chooser !== null || !taken) return;
    chosen.current = null;
    pickBatch(taken.item, taken.batch, taken.replaceKey);
  }, [chooser, pickBatch]);

  // ---- grid ----
  const removeLine = useCallback(
    (key: string, col: CellColumn) => {
      const next = neighbourAfterRemove(billRef.current.lines, key);
      dispatch({ type: 'removeLine', key });
      setCurrentKey(next);
      requestFocus(next ? { key: next, col } : 'search');
    },
    [dispatch, requestFocus],
  );

  const gridActions = useMemo<GridActions>(
    () => ({
      setValue: (key, col, value) => {
        const field = col === 'rate' ? 'rate' : col === 'qty' ? 'quantity' : 'discount_percent';
        dispatch({ type: 'updateLine', key, patch: { [field]: value } });
      },
      touch: (key) => setCurrentKey(key),
      step: (key, delta) => {
        const line = billRef.current.lines.find((l) => l.key === key);
        if (!line) return;
        const quantity = toNumber(line.quantity);
        dispatch({ type: 'updateLine', key, patch: { quantity: delta < 0 ? Math.max(1, quantity - 1) : quantity + 1 } });
        setCurrentKey(key);
      },
      remove: removeLine,
      focusCell: (key, col) => void focusCellIn(rootRef.current, key, col),
      focusSearch: () => searchRef.current?.focus(),
    }),
    [dispatch, removeLine],
  );

  /** The grid cell that has the focus, when it has. */
  function focusedCell(): HTMLInputElement | null {
    const el = document.activeElement;
    return el instanceof HTMLInputElement && el.dataset.line && gridBox.current?.contains(el) ? el : null;
  }
  const focusInGrid = () => !!gridBox.current && gridBox.current.contains(document.activeElement);

  // ---- actions ----
  const payment = () => {
    if (billRef.current.saved) {
      onPayment?.();
      return;
    }
    if (bill.lines.length === 0) {
      toast.error(NO_LINES_TEXT);
      requestFocus('search');
      return;
    }
    const first = firstBlockingLine(bill.lines, issues);
    if (first) {
      toast.error(`Line ${first.index + 1} (${first.line.name}): ${first.message}`);
      setCurrentKey(first.line.key);
      requestFocus({ key: first.line.key, col: first.column });
      return;
    }
    onPayment?.();
  };

  // The print part decides what an empty or saved bill prints; without it, only the check.
  const print = () => {
    if (onPrint) {
      onPrint();
      return;
    }
    if (bill.lines.length === 0) {
      toast.error(NO_LINES_TEXT);
      requestFocus('search');
    }
  };

  const startNew = useCallback(() => {
    dispatch({ type: 'reset', bill: initialBill() });
    setCurrentKey(null);
    requestFocus('search');
    onNew?.();
  }, [dispatch, requestFocus, onNew]);
  const loadBill = useCallback(
    (next: BillDraft) => {
      dispatch({ type: 'load', bill: next });
      onNew?.();
      setCurrentKey(next.lines[0]?.key ?? null);
      requestFocus('search');
    },
    [dispatch, requestFocus, onNew],
  );

  const newBill = async () => {
    if (billRef.current.lines.length > 0 && !billRef.current.saved) {
      const ok = await dialogs.confirm(DISCARD_TEXT, { danger: true, confirmText: 'Discard' });
      if (!ok) return;
    }
    startNew();
  };

  const removeCurrent = () => {
    if (!current) {
      toast.error(SELECT_LINE_TEXT);
      return;
    }
    removeLine(current.key, 'qty');
  };

  const itemDiscount = () => {
    if (!current) {
      toast.error(SELECT_LINE_TEXT);
      return;
    }
    onItemDiscount?.(current);
  };

  useShortcut('date', () => {
    if (!dateRef.current || dateRef.current.disabled) return false;
    dateRef.current.focus();
  });
  useShortcut('itemQuery', () => searchRef.current?.focus());
  useShortcut('supplierRates', () => {
    if (!current) return false;
    setRatesOf({ id: current.item_id, name: current.name });
  });
  useShortcut('confirm', () => payment());
  useShortcut('print', () => print());
  useShortcut('new', () => void newBill());
  useShortcut('delete', () => {
    if (!current) return false;
    removeLine(current.key, 'qty');
  });
  useShortcut('removeLine', () => {
    const cell = focusedCell();
    if (!cell) return false;
    if (!wholeTextSelected(cell)) return false;
    removeLine(cell.dataset.line as string, cell.dataset.col as CellColumn);
  });
  useShortcut('duplicateLine', () => {
    if (!current) return false;
    const key = newLineKey();
    dispatch({ type: 'duplicateLine', key: current.key, newKey: key });
    setCurrentKey(key);
    requestFocus({ key, col: 'qty' });
  });
  useShortcut(
    'itemDiscount',
    () => {
      if (!focusInGrid() || !current || !onItemDiscount) return false;
      onItemDiscount(current);
    },
    { enabled: !!onItemDiscount },
  );
  useShortcut(
    'returnMode',
    () => {
      if (!focusInGrid() || !onReturnMode) return false;
      onReturnMode();
    },
    { enabled: !!onReturnMode },
  );
  useShortcut('kitBill', () => (onKit ? onKit() : false), { enabled: !!onKit });
  useShortcut('hold', () => (onHold ? onHold() : false), { enabled: !!onHold });
  useShortcut('holdAlt', () => (onHold ? onHold() : false), { enabled: !!onHold });
  useShortcut('resume', () => (onResume ? onResume() : false), { enabled: !!onResume });
  useShortcut('shortBook', () => (onShortBook ? onShortBook() : false), { enabled: !!onShortBook });
  useShortcut('genericQuery', () => (onAlternatives ? onAlternatives('key') : false), { enabled: !!onAlternatives });

  // ---- header rules ----
  const setDocumentType = (value: string) => {
    const patch: Partial<BillDraft> = { document_type: value };
    // A document whose date cannot be chosen is dated today.
    if (!dateEditable(value, flagshipEnabled)) patch.bill_date = today;
    dispatch({ type: 'set', patch });
  };
  const setDate = (value: string) => {
    if (!value) dispatch({ type: 'set', patch: { bill_date: today } });
    else if (value <= today) dispatch({ type: 'set', patch: { bill_date: value } });
  };
  const dateOpen = dateEditable(bill.document_type, flagshipEnabled);
  const printedDate = bill.document_type === 'invoice' && bill.bill_date !== today;
  const documentChoices = DOCUMENT_TYPES.filter((d) => d !== 'flagship' || flagshipEnabled || flagship);
  const searchParams = useMemo(() => (flagship ? { include_empty: 1 } : undefined), [flagship]);
  const rxMissing = prescriptionNeeded(bill.lines) && !bill.prescription && !flagship;
  const showHints = !isNativeApp();

  // The item search keeps its element while its inputs stay, so a change of the bill does not
  // render it (nor its open list) again.
  const itemSearch = useMemo(
    () => (
      <ItemSearch ref={searchRef} className="se-search" placeholder={SEARCH_PLACEHOLDER} params={searchParams} onPick={onItemPicked} />
    ),
    [searchParams, onItemPicked],
  );

  const context = useMemo<BillContextValue>(
    () => ({
      bill,
      dispatch,
      totals,
      issues,
      blocking,
      current,
      setCurrentKey,
      requestFocus,
      pickBatch,
      pickItem,
      flagship,
      gstOff,
      flagshipEnabled,
      startNew,
      loadBill,
    }),
    [bill, dispatch, totals, issues, blocking, current, requestFocus, pickBatch, pickItem, flagship, gstOff, flagshipEnabled, startNew, loadBill],
  );

  const holdButton = (
    <button type="button" className="btn" disabled={holding} onClick={onHold}>
      Hold {showHints ? <Kbd action="hold" /> : null}
    </button>
  );
  const paymentButton = (
    <button type="button" className="btn btn-primary btn-lg se-pay" onClick={payment}>
      Payment <Kbd action="confirm" />
    </button>
  );

  // The grid stands outside the bill's context: under a provider whose value changes with
  // every keystroke, React would look through each row's whole subtree for readers of it.
  // The parts before and after the grid each get the same value.
  return (
    <div ref={rootRef} className={cls('se', ...widthClasses(width, 'se-w', WIDTH_LIMITS))} data-testid="sales-entry">
      <BillContext.Provider value={context}>
        <div className="se-top">
          <div className="se-header" role="group" aria-label="Bill">
            <label className="se-f se-f-billno">
              <span className="field-label">Bill No.</span>
              <input className="input" readOnly value={billNo || 'Auto'} aria-label="Bill No." tabIndex={-1} />
            </label>
            <label className="se-f se-f-date">
              <span className="field-label">
                {printedDate ? 'Printed date' : 'Date'} {showHints ? <Kbd action="date" /> : null}
              </span>
              <input
                ref={dateRef}
                className="input"
                type="date"
                aria-label={printedDate ? 'Printed date' : 'Date'}
                max={today}
                value={bill.bill_date}
                disabled={!dateOpen}
                title={dateOpen ? undefined : 'Invoice date is always today'}
                onChange={(e) => setDate(e.target.value)}
              />
            </label>
            <div className="se-f se-f-customer" title={CUSTOMER_TOOLTIP}>
              <span className="field-label">
                Patient / Customer{' '}
                {bill.customer_id !== null ? <Badge tone="blue">Party A/c</Badge> : <span className="muted small">(cash · type name)</span>}
              </span>
              <Combobox<CustomerRow>
                path="/customers"
                aria-label="Patient / Customer"
                placeholder="Type name… (↓ saved party)"
                value={bill.customer_id}
                valueLabel={bill.customer_name === WALK_IN ? '' : bill.customer_name}
                toOption={customerOption}
                onChange={(_id, option) => dispatch({ type: 'set', patch: customerPatch(option?.raw ?? null) })}
                onFreeText={(text) => dispatch({ type: 'set', patch: freeCustomerPatch(text) })}
              />
            </div>
            <label className="se-f se-f-mobile">
              <span className="field-label">Mobile</span>
              <input
                className="input"
                type="tel"
                inputMode="tel"
                maxLength={30}
                placeholder="Optional"
                aria-label="Mobile"
                value={bill.customer_phone}
                onChange={(e) => dispatch({ type: 'set', patch: { customer_phone: e.target.value.slice(0, 30) } })}
              />
            </label>
            <div className="se-f se-f-doctor">
              <span className="field-label">Doctor</span>
              <Combobox<{ id: number; name: string }>
                path="/doctors"
                aria-label="Doctor"
                placeholder="Dr. name… (↓ saved)"
                value={bill.doctor_id}
                valueLabel={bill.doctor_name}
                onChange={(id, option) =>
                  dispatch({
                    type: 'set',
                    patch: id === null ? { doctor_id: null, doctor_name: '' } : { doctor_id: Number(id), doctor_name: option?.label ?? '' },
                  })
                }
                onFreeText={(text) => dispatch({ type: 'set', patch: { doctor_id: null, doctor_name: text } })}
              />
            </div>
            <label className="se-f se-f-type">
              <span className="field-label">Sale type</span>
              <select
                className="input"
                aria-label="Sale type"
                value={bill.sale_type}
                onChange={(e) => dispatch({ type: 'set', patch: { sale_type: e.target.value } })}
              >
                {SALE_TYPES.map((t) => (
                  <option key={t} value={t}>
                    {humanize(t)}
                  </option>
                ))}
              </select>
            </label>
            <label className="se-f se-f-type">
              <span className="field-label">Document</span>
              <select className="input" aria-label="Document" value={bill.document_type} onChange={(e) => setDocumentType(e.target.value)}>
                {documentChoices.map((d) => (
                  <option key={d} value={d}>
                    {DOCUMENT_TYPE_LABELS[d]}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <div className="chips se-chips">
            <button type="button" className="chip" title="Focus item search" onClick={() => searchRef.current?.focus()}>
              Item Query {showHints ? <Kbd action="itemQuery" /> : null}
            </button>
            {onAlternatives ? (
              <button type="button" className="chip" title="Alternatives for the current line" onClick={() => onAlternatives('chip')}>
                Generic {showHints ? <Kbd action="genericQuery" /> : null}
              </button>
            ) : null}
            <button type="button" className="chip" onClick={() => tab.open('stock')}>
              Stock {showHints ? <Kbd action="stock" /> : null}
            </button>
            <button type="button" className="chip" onClick={() => tab.open('purchase-history')}>
              Purchase {showHints ? <Kbd action="purchaseHistory" /> : null}
            </button>
            <button type="button" className="chip" onClick={() => tab.open('sales-history')}>
              Sales {showHints ? <Kbd action="salesHistory" /> : null}
            </button>
          </div>
        </div>

        {bill.customer_discount > 0 ? (
          <div className="se-strip alert alert-info" role="status">
            <span>{`Customer discount ${bill.customer_discount}% applies to new lines.`}</span>
            {someLineDiffers(bill) ? (
              <button
                type="button"
                className="btn btn-sm"
                onClick={() => dispatch({ type: 'applyDiscountAll', percent: bill.customer_discount })}
              >
                Apply to all lines
              </button>
            ) : null}
          </div>
        ) : null}

        <div className="se-search-row">
          <span className="se-search-label">
            Search Item {showHints ? <Kbd action="itemQuery" /> : null}
          </span>
          {itemSearch}
          {onShortBook && shortBookButton ? (
            <button type="button" className="btn" title="Add the current item to the Short Book" onClick={onShortBook}>
              Short Book {showHints ? <Kbd action="shortBook" /> : null}
            </button>
          ) : null}
          {onKit ? (
            <button type="button" className="btn" title="Add all items of a kit" onClick={onKit}>
              Kit {showHints ? <Kbd action="kitBill" /> : null}
            </button>
          ) : null}
        </div>

        {countersRow}

        {rxMissing ? (
          <div className="alert alert-warn se-rx" role="alert">
            <span>{RX_WARNING_TEXT}</span>
            {onAttachPrescription ? (
              <button type="button" className="btn btn-sm" onClick={onAttachPrescription}>
                Attach prescription
              </button>
            ) : null}
          </div>
        ) : null}
      </BillContext.Provider>

      <div className="se-grid-box" ref={gridBox}>
        <BillGrid lines={lines} issues={issues} currentKey={current?.key ?? null} cards={narrow} actions={gridActions} />
      </div>

      <BillContext.Provider value={context}>
        <div className="se-bottom">
          {prescriptionBox}
          <label className="se-notes">
            <span className="field-label">Notes</span>
            <textarea
              className="input"
              rows={2}
              maxLength={1000}
              aria-label="Notes"
              value={bill.notes}
              onChange={(e) => dispatch({ type: 'set', patch: { notes: e.target.value.slice(0, 1000) } })}
            />
            {bill.saved && billNo ? (
              <span className="small se-saved-note">
                {`Saved as ${billNo}. Press `}
                <Kbd action="new" />
                {' for a new bill.'}
              </span>
            ) : null}
          </label>
          <TotalsPanel totals={totals} lineCount={bill.lines.length} top={totalsTop} />
        </div>

        <div className="se-actions" role="toolbar" aria-label="Bill actions">
          {onHold && !narrow ? holdButton : null}
          {onResume ? (
            <button type="button" className="btn" onClick={onResume}>
              Retrieve {showHints ? <Kbd action="resume" /> : null}
            </button>
          ) : null}
          {onAttachPrescription ? (
            <button type="button" className="btn" onClick={onAttachPrescription}>
              Prescription
            </button>
          ) : null}
          {onItemDiscount ? (
            <button type="button" className="btn" onClick={itemDiscount}>
              Item Disc {showHints ? <Kbd action="itemDiscount" /> : null}
            </button>
          ) : null}
          <button type="button" className="btn" title="Remove the selected medicine (Delete / Ctrl+Y)" onClick={removeCurrent}>
            Remove line {showHints ? <Kbd action="removeLine" /> : null}
          </button>
          {onBillDiscount ? (
            <button type="button" className="btn" disabled={bill.lines.length === 0} onClick={onBillDiscount}>
              Total Disc
            </button>
          ) : null}
          {extraActions}
          <button type="button" className="btn" onClick={print}>
            Print {showHints ? <Kbd action="print" /> : null}
          </button>
          <button type="button" className="btn" onClick={() => void newBill()}>
            New {showHints ? <Kbd action="new" /> : null}
          </button>
          <span className="grow" />
          {narrow ? null : paymentButton}
        </div>

        {narrow ? (
          <div className="se-compact" role="group" aria-label="Bill summary">
            <span>
              {`Items ${bill.lines.length} · Grand Total `}
              <b>{`₹ ${formatNumber(totals.grandTotal)}`}</b>
            </span>
            <span className="grow" />
            {onHold ? holdButton : null}
            {paymentButton}
          </div>
        ) : null}

        <BatchChooser
          item={chooser?.item ?? null}
          onClose={() => {
            const replaceKey = chooser?.replaceKey;
            setChooser(null);
            requestFocus(replaceKey ? { key: replaceKey, col: 'qty' } : 'search');
          }}
          onPick={(item, batch) => {
            chosen.current = { item, batch, replaceKey: chooser?.replaceKey };
            setChooser(null);
          }}
        />
        <SupplierRatesDialog
          open={ratesOf !== null}
          itemId={ratesOf?.id ?? null}
          itemName={ratesOf?.name ?? ''}
          onClose={() => setRatesOf(null)}
        />
        {children}
      </BillContext.Provider>
    </div>
  );
}

/** The module's screen. */
export default function SalesEntryScreen() {
  const offers = useOfferControls();
  const checkout = useCheckout();
  const held = useHeldBills();
  const shortBook = useShortBook();
  const alternatives = useAlternatives();
  const returns = useReturnHandOff();
  return (
    <SalesEntryView
      {...offers.viewProps}
      {...checkout.viewProps}
      {...held.viewProps}
      {...shortBook.viewProps}
      {...alternatives.viewProps}
      {...returns.viewProps}
      extraActions={<BillLoyalty />}
      totalsTop={<MarginPanel />}
    >
      <BillOffers controls={offers} />
      {checkout.parts}
      {held.parts}
      {shortBook.parts}
      {alternatives.parts}
      {returns.parts}
    </SalesEntryView>
  );
}
