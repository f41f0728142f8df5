// Payment, saving and printing on the billing screen in jsdom, against a fake Shop Server and
// an in-memory IndexedDB: what goes to the server, the outbox and the printer.
import 'fake-indexeddb/auto';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import Dexie from 'dexie';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Reply, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { closeOutboxDatabase, NO_DEVICE_STORAGE, outboxRows, VOLATILE_STORAGE_WARNING } from '../../core/outbox';
import { resetPersistenceRequest } from '../../core/outbox/persistence';
import type { LookupBatch, ItemLookupHit } from '../../core/records/items';
import { TabContext } from '../../core/workspace';
import type { PrintDoc } from '../../print';
import { lineFromPick, type BillDraft } from './bill';
import { useCheckout } from './Checkout';
import { SalesEntryView } from './SalesEntryScreen';
import { useBill } from './bill-context';


const hoisted = vi.hoisted(() => ({
  printed: [] as Array<{ doc: PrintDoc; format?: string; copy?: string; kind?: string }>,
  failStore: null as Error | null,
}));

vi.mock('../../print', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../print')>();
  const print = (doc: PrintDoc, format?: string, copy?: string, kind?: string) => {
    hoisted.printed.push({ doc, format, copy, kind });
  };
  return { ...original, usePrint: () => ({ print, defaultFormat: 'bill', defaultKind: 'gst' }) };
});

vi.mock('../../core/outbox', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../core/outbox')>();
  return {
    ...original,
    enqueueOfflineSale: (...args: Parameters<typeof original.enqueueOfflineSale>) =>
      hoisted.failStore ? Promise.reject(hoisted.failStore) : original.enqueueOfflineSale(...args),
  };
});

const batch = (id: number, batch_no: string, quantity: number, rate: number): LookupBatch =>
  ({ id, batch_no, expiry_date: '2030-06-30', quantity, mrp: rate, sale_rate: rate, cost: null }) as LookupBatch;
const item = (id: number, name: string, batches: LookupBatch[], extra: Partial<ItemLookupHit> = {}): ItemLookupHit =>
  ({ id, name, composition: '', schedule: null, prescription_required: false, pack_size: '10', gst_rate: 12, batches, ...extra }) as ItemLookupHit;

const PARACIP = item(1, 'Paracip 500', [batch(11, 'PA1', 30, 27)]);
const CETRIZAP = item(2, 'Cetrizap 10', [batch(21, 'CE1', 20, 18)]);
const ALPRAZ = item(3, 'Alpraz 0.25', [batch(31, 'AL1', 20, 40)], { schedule: 'H1' });

const SALE = {
  id: 501,
  invoice_no: 'SALE-2026-000501',
  bill_no: 'B/0501',
  bill_date: '2026-12-17',
  net_amount: '45.00',
  paid_amount: '45.00',
  balance_amount: '0.00',
  print_count: 0,
  items: [],
  payments: [],
};

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** Puts the given items on the bill once (quantity 1 each) and shows the bill to the test. */
function Seed({ items, patch }: { items: ItemLookupHit[]; patch?: Partial<BillDraft> }) {
  const { dispatch, bill } = useBill();
  useEffect(() => {
    if (patch) dispatch({ type: 'set', patch });
    for (const it of items) dispatch({ type: 'addLine', line: lineFromPick(it, it.batches![0]) });
    // once, on mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return <output data-testid="bill">{JSON.stringify({ saved: bill.saved, lines: bill.lines.length, order_id: bill.order_id ?? null, uuid: bill.client_uuid })}</output>;
}

function Screen({ items, patch }: { items: ItemLookupHit[]; patch?: Partial<BillDraft> }) {
  const checkout = useCheckout();
  return (
    <SalesEntryView {...checkout.viewProps}>
      <Seed items={items} patch={patch} />
      {checkout.parts}
    </SalesEntryView>
  );
}

async function setup({
  items = [PARACIP, CETRIZAP],
  routes = {},
  params = {},
  patch,
}: { items?: ItemLookupHit[]; routes?: Record<string, Route>; params?: Record<string, unknown>; patch?: Partial<BillDraft> } = {}) {
  const server = fakeServer({ 'GET /customers': { data: { data: [] } }, 'GET /doctors': { data: { data: [] } }, ...routes });
  render(
    <Signed permissions={['sales.create']}>
      <TabContext.Provider value={{ tabId: 't1', moduleKey: 'sales-entry', params, nonce: 0, active: true }}>
        <Screen items={items} patch={patch} />
      </TabContext.Provider>
    </Signed>,
  );
  await waitFor(() => expect(billState().lines).toBe(items.length));
  return { server, user: userEvent.setup() };
}

const billState = () =>
  JSON.parse(screen.getByTestId('bill').textContent ?? '{}') as { saved: boolean; lines: number; order_id: number | null; uuid: string | null };

async function openPayment(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole('button', { name: /^Payment/ }));
  return screen.findByRole('dialog', { name: /^Payment - ₹/ });
}

async function saveBill(user: ReturnType<typeof userEvent.setup>) {
  const dialog = await openPayment(user);
  await user.click(within(dialog).getByRole('button', { name: /^Save bill/ }));
}

beforeEach(() => {
  hoisted.printed.length = 0;
  hoisted.failStore = null;
});

afterEach(async () => {
  vi.restoreAllMocks();
  closeOutboxDatabase();
  await Dexie.delete('quillmere');
});

describe('saving', () => {
  it.each([
    ['items.1.quantity', 'Only 2 in stock (batch CE1)'],
    ['items.1.batch_id', 'Batch CE1 expired 11/2026 - it cannot be sold.'],
  ])('maps %s onto line 2 and lists it under the heading', async (field, message) => {
    const { user } = await setup({
      routes: {
        'POST /sales': { status: 422, data: { message: 'Invalid', errors: { [field]: [message], customer_id: ['Pick a customer'] } } },
      },
    });
    await saveBill(user);
    const errors = await screen.findByTestId('pay-errors');
    expect(errors).toHaveTextContent('Please fix the following:');
    expect(within(errors).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      `Line 2 (Cetrizap 10): ${message}`,
      'Pick a customer',
    ]);
    const rows = screen.getAllByText(message).map((el) => el.closest('tr')).filter(Boolean);
    expect(rows[0]).toHaveClass('row-error');
    expect(rows[0]).toHaveTextContent('Cetrizap 10');
    expect(billState().saved).toBe(false);
  });

  it('keeps one client_uuid across a refused save and its retry; two quick saves send one request', async () => {
    let answer: Reply = { status: 500, data: { message: 'Database is locked' } };
    const { server, user } = await setup({ routes: { 'POST /sales': () => answer } });
    const dialog = await openPayment(user);
    await user.click(within(dialog).getByRole('button', { name: /^Save bill/ }));
    expect(await within(dialog).findByText('Database is locked')).toBeInTheDocument();

    answer = { data: { data: SALE, duplicate: false } };
    const save = within(dialog).getByRole('button', { name: /^Save bill/ });
    act(() => {
      fireEvent.click(save);
      fireEvent.click(save);
    });
    await screen.findByRole('dialog', { name: 'Bill saved' });
    const sent = server.callsTo('POST /sales').map((c) => (c.body as { client_uuid: string }).client_uuid);
    expect(sent).toHaveLength(2);
    expect(sent[0]).toMatch(uuidPattern);
    expect(sent[1]).toBe(sent[0]);
  });

  it('two Ctrl+Enter in one tick inside the dialog send one request', async () => {
    const { server, user } = await setup({ routes: { 'POST /sales': { data: { data: SALE } } } });
    await openPayment(user);
    act(() => {
      fireEvent.keyDown(window, { key: 'Enter', code: 'Enter', ctrlKey: true });
      fireEvent.keyDown(window, { key: 'Enter', code: 'Enter', ctrlKey: true });
    });
    await screen.findByRole('dialog', { name: 'Bill saved' });
    expect(server.callsTo('POST /sales')).toHaveLength(1);
  });

  it('without an answer keeps the very body in the outbox and prints it as provisional', async () => {
    const { server, user } = await setup({ routes: { 'POST /sales': 'no-answer' } });
    await saveBill(user);
    const dialog = await screen.findByRole('dialog', { name: 'Saved offline' });
    const body = server.callsTo('POST /sales')[0].body as { client_uuid: string };
    expect(within(dialog).getByText('Saved offline - will sync automatically')).toBeInTheDocument();
    expect(within(dialog).getByText(`OFFLINE-${body.client_uuid.slice(0, 8)}`)).toBeInTheDocument();

    const rows = await outboxRows({ company_id: 1, branch_id: 3 });
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ client_uuid: body.client_uuid, status: 'pending', amount: 45, customer_name: 'Walk in', user_id: 7 });
    expect(rows[0].payload).toEqual(body);

    await user.click(within(dialog).getByRole('button', { name: /^Print bill/ }));
    expect(hoisted.printed).toHaveLength(1);
    expect(hoisted.printed[0].doc).toMatchObject({ banner: 'OFFLINE BILL - provisional', invoice_no: `OFFLINE-${body.client_uuid.slice(0, 8)}` });
    expect(hoisted.printed[0].copy).toBe('original');
    expect(billState().saved).toBe(true);
  });

  it('writes the bill ahead as "sending" before the request leaves and drops the row with the answer', async () => {
    let answer: (reply: Reply) => void = () => undefined;
    const { server, user } = await setup({ routes: { 'POST /sales': () => new Promise<Reply>((resolve) => (answer = resolve)) } });
    await saveBill(user);
    await waitFor(() => expect(server.callsTo('POST /sales')).toHaveLength(1));
    const body = server.callsTo('POST /sales')[0].body as { client_uuid: string };
    // A reload now would leave this row for the syncer.
    const [row] = await outboxRows({ company_id: 1, branch_id: 3 });
    expect(row).toMatchObject({ client_uuid: body.client_uuid, status: 'sending', amount: 45, payload: body });
    answer({ data: { data: SALE, duplicate: false } });
    await screen.findByRole('dialog', { name: 'Bill saved' });
    await waitFor(async () => expect(await outboxRows({ company_id: 1, branch_id: 3 })).toEqual([]));
  });

  it.each([
    ['persistent storage', true, false],
    ['storage the browser may drop', false, true],
  ])('an offline save with %s', async (_name, persisted, warned) => {
    const persist = vi.fn(async () => persisted);
    resetPersistenceRequest();
    Object.defineProperty(navigator, 'storage', { configurable: true, value: { persist, persisted: async () => false } });
    try {
      const { user } = await setup({ routes: { 'POST /sales': 'no-answer' } });
      await saveBill(user);
      const dialog = await screen.findByRole('dialog', { name: 'Saved offline' });
      expect(persist).toHaveBeenCalledTimes(1);
      const warning = within(dialog).queryByText(VOLATILE_STORAGE_WARNING);
      expect(warning !== null).toBe(warned);
    } finally {
      delete (navigator as { storage?: unknown }).storage;
      resetPersistenceRequest();
    }
  });

  it('an outbox that cannot store leaves the bill unsaved with the reason', async () => {
    hoisted.failStore = new Error('QuotaExceededError');
    const { user } = await setup({ routes: { 'POST /sales': 'no-answer' } });
    await saveBill(user);
    expect(await screen.findByText('Offline and could not store the bill locally: QuotaExceededError')).toBeInTheDocument();
    expect(billState().saved).toBe(false);
    expect(screen.getByRole('dialog', { name: /^Payment - ₹/ })).toBeInTheDocument();
  });

  it('a browser without IndexedDB keeps the bill on the screen and says so in our own words', async () => {
    closeOutboxDatabase();
    const indexedDB = Dexie.dependencies.indexedDB;
    Dexie.dependencies.indexedDB = undefined as unknown as IDBFactory;
    try {
      const { user } = await setup({ routes: { 'POST /sales': 'no-answer' } });
      await saveBill(user);
      expect(await screen.findByText(`Offline and could not store the bill locally: ${NO_DEVICE_STORAGE}`)).toBeInTheDocument();
      expect(screen.queryByText(/MissingAPIError|Please visit/)).toBeNull();
      expect(billState().saved).toBe(false);
      expect(screen.getByRole('dialog', { name: /^Payment - ₹/ })).toBeInTheDocument();
    } finally {
      closeOutboxDatabase();
      Dexie.dependencies.indexedDB = indexedDB;
    }
  });

  it.each([
    ['the page-made 503 of an unreachable local server', { code: 'LOCAL_SERVER_UNAVAILABLE', message: 'Local server not reachable' }, true],
    ['the page-made 503 of a local server time-out', { code: 'LOCAL_SERVER_TIMEOUT', message: 'Timed out' }, true],
    ['a real 503 of the server', { message: 'Service Unavailable' }, false],
  ])('%s: offline %s', async (_name, data, offline) => {
    const { user } = await setup({ routes: { 'POST /sales': { status: 503, data } } });
    await saveBill(user);
    if (offline) {
      await screen.findByRole('dialog', { name: 'Saved offline' });
      expect(await outboxRows({ company_id: 1, branch_id: 3 })).toHaveLength(1);
    } else {
      expect(await screen.findByText('Service Unavailable')).toBeInTheDocument();
      expect(await outboxRows({ company_id: 1, branch_id: 3 })).toHaveLength(0);
      expect(billState().saved).toBe(false);
    }
  });

  it('a duplicate answer says so and closes no order; a fresh save closes its order once', async () => {
    const billed = vi.fn(() => ({ data: { data: { ok: true } } }));
    const { server, user } = await setup({
      patch: { order_id: 9 },
      routes: { 'POST /sales': { data: { data: SALE, duplicate: true } }, 'POST /orders/9/billed': billed },
    });
    await saveBill(user);
    const dialog = await screen.findByRole('dialog', { name: 'Bill saved' });
    expect(within(dialog).getByText('Already saved earlier (duplicate submit ignored)')).toBeInTheDocument();
    expect(within(dialog).getByText('SALE-2026-000501')).toBeInTheDocument();
    expect(billed).not.toHaveBeenCalled();
    expect(billState().order_id).toBeNull();
    expect(server.callsTo('POST /orders/9/billed')).toHaveLength(0);
  });

  it('an order bill closes its order once with the sale id; the next bill of the tab closes none', async () => {
    const { server, user } = await setup({
      patch: { order_id: 9 },
      routes: { 'POST /sales': { data: { data: SALE } }, 'POST /orders/9/billed': { data: { data: {} } } },
    });
    await saveBill(user);
    const dialog = await screen.findByRole('dialog', { name: 'Bill saved' });
    await waitFor(() => expect(server.callsTo('POST /orders/9/billed')).toHaveLength(1));
    expect(server.callsTo('POST /orders/9/billed')[0].body).toEqual({ sale_id: 501 });
    await user.click(within(dialog).getByRole('button', { name: /^New bill/ }));
    await waitFor(() => expect(billState()).toMatchObject({ saved: false, lines: 0, order_id: null }));
  });
});

describe('the payment dialog', () => {
  it('fills by Alt+digit key code whatever character the layout types, and blocks a walk-in credit', async () => {
    const { server, user } = await setup({ routes: { 'POST /sales': { data: { data: SALE } } } });
    const dialog = await openPayment(user);
    const tendered = within(dialog).getByRole('textbox', { name: 'Tendered cash' });
    await waitFor(() => expect(document.activeElement).toBe(tendered));
    await user.type(tendered, '100');
    expect(within(dialog).getByTestId('pay-change')).toHaveTextContent('₹ 55.00');

    // Alt+2 on a layout where Alt changes the character.
    fireEvent.keyDown(tendered, { key: '²', code: 'Digit2', altKey: true });
    expect(within(dialog).getByRole('combobox', { name: 'Mode 1' })).toHaveValue('upi');
    expect(tendered).toHaveValue('');
    expect(within(dialog).getByRole('textbox', { name: 'Reference 1' })).toHaveAttribute('placeholder', 'UTR / Txn id');

    fireEvent.keyDown(tendered, { key: '¼', code: 'Digit4', altKey: true });
    expect(within(dialog).getByTestId('pay-problem')).toHaveTextContent('Credit / partial payment needs a customer');
    await user.click(within(dialog).getByRole('button', { name: /^Save bill/ }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Credit / partial payment needs a customer');
    expect(server.callsTo('POST /sales')).toHaveLength(0);

    fireEvent.keyDown(tendered, { key: '¡', code: 'Digit1', altKey: true });
    await user.click(within(dialog).getByRole('button', { name: 'Split payment' }));
    await user.clear(within(dialog).getByRole('textbox', { name: 'Amount 1' }));
    await user.type(within(dialog).getByRole('textbox', { name: 'Amount 1' }), '30');
    await user.clear(within(dialog).getByRole('textbox', { name: 'Amount 2' }));
    await user.type(within(dialog).getByRole('textbox', { name: 'Amount 2' }), '15{Enter}');
    await screen.findByRole('dialog', { name: 'Bill saved' });
    expect((server.callsTo('POST /sales')[0].body as { payments: unknown }).payments).toEqual([
      { mode: 'cash', amount: 30, reference: null },
      { mode: 'upi', amount: 15, reference: null },
    ]);
  });

  it('an attached prescription is sent as prescription_id and no longer asks', async () => {
    URL.createObjectURL ??= () => 'blob:rx';
    URL.revokeObjectURL ??= () => undefined;
    const { server, user } = await setup({
      items: [ALPRAZ],
      routes: {
        'POST /prescriptions': { status: 201, data: { data: { id: 88, prescription_date: '2026-12-17' } } },
        'POST /sales': { data: { data: SALE } },
      },
    });
    await user.click(screen.getByRole('button', { name: 'Prescription' }));
    const dialog = await screen.findByRole('dialog', { name: 'Attach prescription' });
    await user.upload(within(dialog).getByTestId('rx-file-input'), new File(['%PDF-1.4'], 'rx.pdf', { type: 'application/pdf' }));
    await user.click(within(dialog).getByRole('button', { name: /Save prescription/ }));
    expect(await screen.findByText('Prescription attached.')).toBeInTheDocument();
    const box = screen.getByRole('group', { name: 'Prescription' });
    expect(box).toHaveTextContent('Prescription Attached (1)');
    expect(within(box).getByTitle('rx.pdf')).toBeInTheDocument();
    await saveBill(user);
    await screen.findByRole('dialog', { name: 'Bill saved' });
    expect(screen.queryByRole('dialog', { name: 'Prescription missing' })).toBeNull();
    expect(server.callsTo('POST /sales')[0].body).toMatchObject({ prescription_id: 88 });
  });

  it('asks before paying a Schedule H1 bill without a prescription', async () => {
    const { user } = await setup({ items: [ALPRAZ] });
    expect(screen.getByRole('group', { name: 'Prescription' })).toHaveClass('rx-box-needed');
    await user.click(screen.getByRole('button', { name: /^Payment/ }));
    const ask = await screen.findByRole('dialog', { name: 'Prescription missing' });
    await user.click(within(ask).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await user.click(screen.getByRole('button', { name: /^Payment/ }));
    await user.click(within(await screen.findByRole('dialog', { name: 'Prescription missing' })).getByRole('button', { name: 'Continue' }));
    expect(await screen.findByRole('dialog', { name: /^Payment - ₹/ })).toBeInTheDocument();
  });
});

describe('printing', () => {
  it('prints an estimate, then the saved original without asking, then asks Original or Duplicate', async () => {
    const { user } = await setup({ routes: { 'POST /sales': { data: { data: SALE } } } });
    await user.click(screen.getByRole('button', { name: /^Print/ }));
    expect(hoisted.printed[0].doc).toMatchObject({ title: 'ESTIMATE', banner: 'ESTIMATE - not a tax invoice', invoice_no: 'ESTIMATE' });

    await saveBill(user);
    const dialog = await screen.findByRole('dialog', { name: 'Bill saved' });
    await user.click(within(dialog).getByRole('button', { name: /^Print bill/ }));
    expect(hoisted.printed[1]).toMatchObject({ copy: 'original', kind: 'gst', doc: { sale_id: 501 } });
    expect(screen.queryByRole('dialog', { name: 'Bill already printed — print again as' })).toBeNull();

    await user.click(within(dialog).getByRole('button', { name: 'Normal bill' }));
    await user.click(within(dialog).getByRole('button', { name: 'Thermal' }));
    const ask = await screen.findByRole('dialog', { name: 'Bill already printed — print again as' });
    fireEvent.keyDown(within(ask).getByRole('button', { name: /^Duplicate copy/ }), { key: 'd' });
    expect(hoisted.printed[2]).toMatchObject({ copy: 'duplicate', kind: 'normal', format: 'receipt', doc: { sale_id: 501 } });

    // After a new bill the empty screen reprints the last document; before any save it has nothing.
    await user.click(within(dialog).getByRole('button', { name: /^New bill/ }));
    await waitFor(() => expect(billState().lines).toBe(0));
    await user.click(screen.getByRole('button', { name: /^Print/ }));
    expect(hoisted.printed[3]).toMatchObject({ doc: { sale_id: 501 } });
    expect(hoisted.printed[3].copy).toBeUndefined();
  });

  it('a sale that was printed before asks at the first print', async () => {
    const { user } = await setup({ routes: { 'POST /sales': { data: { data: { ...SALE, print_count: 2 } } } } });
    await saveBill(user);
    const dialog = await screen.findByRole('dialog', { name: 'Bill saved' });
    await user.click(within(dialog).getByRole('button', { name: /^Print bill/ }));
    const ask = await screen.findByRole('dialog', { name: 'Bill already printed — print again as' });
    fireEvent.keyDown(within(ask).getByRole('button', { name: /^Duplicate copy/ }), { key: 'O' });
    expect(hoisted.printed).toHaveLength(1);
    expect(hoisted.printed[0].copy).toBe('original');
  });
});

describe('bills started from elsewhere', () => {
  const lookup = [item(1, 'Paracip 500', [batch(12, 'PA-TODAY', 30, 28), batch(11, 'PA-OLD', 2, 27)])];
  it('a repeated bill takes the customer and today\'s first batch of each item', async () => {
    const { user } = await setup({
      items: [],
      params: { repeatSaleId: 44 },
      routes: {
        'GET /sales/44/repeat-lines': {
          data: { data: { lines: [{ item_id: '1', quantity: '3' }], lookup, customer_id: 5, customer_name: 'Rahul', invoice_no: 'SALE-2026-000044' } },
        },
      },
    });
    void user;
    await waitFor(() => expect(billState().lines).toBe(1));
    expect(await screen.findByText('Items of bill SALE-2026-000044 added - check quantities and save.')).toBeInTheDocument();
    expect(screen.getByText('PA-TODAY')).toBeInTheDocument();
  });

  it('an order remembers itself before its lines arrive and names the unmatched medicines', async () => {
    await setup({
      items: [],
      params: { orderId: '9' },
      routes: {
        'GET /orders/9/bill-lines': {
          data: {
            data: { lines: [{ item_id: 1, quantity: 2 }], lookup, order_no: 'ORD-0009', customer_name: 'Meena', unmatched: [{ name: 'Herbal syrup' }, { name: 'Balm' }] },
          },
        },
      },
    });
    await waitFor(() => expect(billState()).toMatchObject({ lines: 1, order_id: 9 }));
    expect(await screen.findByText('Not in item master (add manually): Herbal syrup, Balm')).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'Notes' })).toHaveValue('Order ORD-0009');
  });
});
