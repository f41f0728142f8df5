// The purchase entry in jsdom against a fake Shop Server: the grid's keys, line removal and
// duplication, when cells show as invalid, saving once, and the server's field errors.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { MODULE_INFO, type ModuleInfo } from '../../core/modules';
import { TabContext, WorkspaceProvider, useWorkspace } from '../../core/workspace';
import { ShortcutScope, useShortcutApi } from '../../kit';
import { cellInvalid } from './purchase';
import PurchaseEntryScreen, { SEARCH_PLACEHOLDER } from './PurchaseEntryScreen';

// The cell rule is asked once per cell whenever a line draws: its calls count the drawings.
vi.mock('./purchase', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./purchase')>();
  return { ...actual, cellInvalid: vi.fn(actual.cellInvalid) };
});
const drawsOf = (key: string) => vi.mocked(cellInvalid).mock.calls.filter(([row]) => (row as { key?: string }).key === key).length;


const ITEMS = [
  { id: 1, name: 'Paracip 500', pack_size: '10', gst_rate: 12, mrp: 150, sale_rate: 140 },
  { id: 2, name: 'Cetrizap 10', pack_size: null, gst_rate: 5, mrp: 0, sale_rate: 0 },
].map((i) => ({ composition: '', schedule: null, stock: 0, batches: [], ...i }));
const SUPPLIERS = [{ id: 4, name: 'Asha Distributors' }];

/** The item searches asked, newest last. */
const lookups: string[] = [];

function lookup(call: { params: unknown }) {
  const q = String((call.params as { q?: string }).q ?? '').toLowerCase();
  lookups.push(q);
  return { data: { data: ITEMS.filter((i) => i.name.toLowerCase().includes(q)) } };
}

const MODULES: Record<string, ModuleInfo> = Object.fromEntries(MODULE_INFO.map((m) => [m.key, m]));

function Tab({ params }: { params: Record<string, unknown> }) {
  const { tabs } = useWorkspace();
  const { setActiveScope } = useShortcutApi();
  const tab = tabs[0];
  useEffect(() => {
    if (tab) setActiveScope(tab.id);
  }, [tab, setActiveScope]);
  if (!tab) return null;
  return (
    <>
      <output data-testid="title">{tab.title}</output>
      <TabContext.Provider value={{ tabId: tab.id, moduleKey: tab.key, params: { ...tab.params, ...params }, nonce: tab.nonce ?? 0, active: true }}>
        <ShortcutScope id={tab.id}>
          <PurchaseEntryScreen />
        </ShortcutScope>
      </TabContext.Provider>
    </>
  );
}

async function setup(routes: Record<string, Route> = {}, params: Record<string, unknown> = {}) {
  localStorage.clear();
  const server = fakeServer({
    'GET /items/lookup': lookup,
    'GET /suppliers': { data: { data: SUPPLIERS } },
    'GET /purchase-orders': { data: { data: [] } },
    ...routes,
  });
  const user = userEvent.setup();
  render(
    <Signed permissions={['*']}>
      <WorkspaceProvider modules={MODULES} canOpen={() => true} initial="purchase-entry" storageKey="qv.test.tabs">
        <Tab params={params} />
      </WorkspaceProvider>
    </Signed>,
  );
  if (Object.keys(params).length === 0) await waitFor(() => expect(document.activeElement).toBe(search()));
  return { server, user };
}

const search = () => screen.getByRole('combobox', { name: SEARCH_PLACEHOLDER }) as HTMLInputElement;
const cell = (label: string, line: number) => screen.getByRole('textbox', { name: `${label}, line ${line}` }) as HTMLInputElement;
const lineCount = () => document.querySelectorAll('tr[data-row-key]').length;
const focused = () => document.activeElement?.getAttribute('aria-label');

/** Adds an item by the item search; waits for its Batch cell to take the focus. */
async function addItem(user: ReturnType<typeof userEvent.setup>, name: string) {
  const lines = lineCount();
  await act(async () => search().focus());
  await user.keyboard(name);
  // Enter picks from the list only once it shows the answer for the whole name (on a busy
  // machine a list for the first letters can show first): wait for that search's answer.
  await waitFor(() => expect(lookups.at(-1)).toBe(name.toLowerCase()));
  await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
  await waitFor(() => expect(screen.getByRole('grid', { name: 'Items found' })).toBeTruthy());
  await user.keyboard('{Enter}');
  await waitFor(() => expect(lineCount()).toBe(lines + 1));
  await waitFor(() => expect(focused()).toBe(`Batch, line ${lines + 1}`));
}

async function chooseSupplier(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole('combobox', { name: 'Supplier' }));
  await user.keyboard('Asha');
  await screen.findByText('Asha Distributors');
  await user.keyboard('{ArrowDown}{Enter}');
  await waitFor(() => expect(screen.getByTestId('title').textContent).toBe('Purchase · Asha Distributors'));
}

/** Types one line's nine cells from the Batch cell by Enter. */
async function typeLine(user: ReturnType<typeof userEvent.setup>, cells: string[]) {
  for (const text of cells) await user.keyboard(`${text}{Enter}`);
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the grid by keyboard', () => {
  it('Enter walks the nine cells and returns to the search; the line computes as typed', async () => {
    const { user } = await setup();
    await addItem(user, 'Paracip');
    const order = ['Batch', 'Expiry', 'Qty', 'Free', 'Rate', 'Disc%', 'GST%', 'MRP', 'Sale rate'];
    const texts = ['b-77x', '12/29', '10', '2', '100', '10', '12', '150', '140'];
    for (let i = 0; i < order.length; i++) {
      expect(focused()).toBe(`${order[i]}, line 1`);
      const box = cell(order[i], 1);
      expect(box.type).toBe('text');
      expect(box.inputMode).toBe(i < 2 ? 'text' : 'decimal');
      await user.keyboard(`{Control>}a{/Control}${texts[i]}{Enter}`);
    }
    expect(document.activeElement).toBe(search());
    expect(cell('Batch', 1).value).toBe('B-77X');
    const row = screen.getAllByRole('row').find((r) => r.dataset.rowKey) as HTMLElement;
    expect(row.textContent).toContain('900.00');
    expect(row.textContent).toContain('108.00');
    expect(row.textContent).toContain('1,008.00');
    expect(row.textContent).toContain('75.00');
    expect(screen.getByText('1 line(s)')).toBeTruthy();
  });

  it('↑/↓ keep the column; Delete edits with the caret inside and removes the line with all text selected', async () => {
    const { user } = await setup();
    await addItem(user, 'Paracip');
    await addItem(user, 'Cetrizap');
    await act(async () => cell('Qty', 2).focus());
    await user.keyboard('{ArrowUp}');
    expect(focused()).toBe('Qty, line 1');
    await user.keyboard('{ArrowUp}');
    expect(focused()).toBe('Qty, line 1');
    await user.keyboard('{ArrowDown}');
    expect(focused()).toBe('Qty, line 2');

    await act(async () => cell('MRP', 1).focus());
    await user.keyboard('{Control>}a{/Control}150');
    // The caret inside the text: Delete takes the character after it and the line stays.
    await user.keyboard('{ArrowLeft}{Delete}');
    expect(cell('MRP', 1).value).toBe('15');
    expect(lineCount()).toBe(2);
    await user.keyboard('{Control>}a{/Control}{Delete}');
    expect(lineCount()).toBe(1);
    expect(screen.getByText('Cetrizap 10')).toBeTruthy();
    await waitFor(() => expect(focused()).toBe('Batch, line 1'));
  });

  it('Ctrl+D copies the line below as a second batch; Ctrl+Y removes it; only the changed line draws again', async () => {
    const { user } = await setup();
    await addItem(user, 'Paracip');
    await typeLine(user, ['B1', '12/29', '10', '2', '100', '5', '12', '150', '140']);
    await act(async () => cell('Rate', 1).focus());
    await user.keyboard('{Control>}d{/Control}');
    await waitFor(() => expect(lineCount()).toBe(2));
    await waitFor(() => expect(focused()).toBe('Batch, line 2'));
    const copy = ['Batch', 'Expiry', 'Qty', 'Free', 'Rate', 'Disc%', 'GST%', 'MRP', 'Sale rate'].map((c) => cell(c, 2).value);
    expect(copy).toEqual(['', '', '', '', '100', '5', '12', '150', '140']);

    // Typing in line 2 draws line 2 again, never line 1.
    const [first, second] = [...document.querySelectorAll<HTMLElement>('tr[data-row-key]')].map((tr) => tr.dataset.rowKey as string);
    const before = [drawsOf(first), drawsOf(second)];
    await user.keyboard('B2');
    expect(cell('Batch', 2).value).toBe('B2');
    expect(drawsOf(first)).toBe(before[0]);
    expect(drawsOf(second)).toBeGreaterThan(before[1]);

    await user.keyboard('{Control>}y{/Control}');
    await waitFor(() => expect(lineCount()).toBe(1));
  });
});

describe('checks and saving', () => {
  it('marks a bad cell while typed, an empty one only after a save attempt; the first bad cell takes the focus', async () => {
    const { user, server } = await setup();
    await chooseSupplier(user);
    await user.type(screen.getByRole('textbox', { name: 'Invoice no' }), 'INV-1');
    await addItem(user, 'Paracip');
    expect(cell('Batch', 1)).not.toHaveClass('invalid');
    expect(cell('Batch', 1)).toHaveAttribute('title', 'Batch no required');
    expect(cell('Qty', 1)).not.toHaveClass('invalid');
    await act(async () => cell('Expiry', 1).focus());
    await user.keyboard('13/26');
    expect(cell('Expiry', 1)).toHaveClass('invalid');
    expect(cell('Expiry', 1)).toHaveAttribute('title', 'Invalid expiry (MM/YY)');
    await user.keyboard('{Control>}a{/Control}0329');
    expect(cell('Expiry', 1)).not.toHaveClass('invalid');
    expect(cell('Expiry', 1)).toHaveAttribute('title', 'Expiry 03/2029');
    await user.keyboard('{Enter}-1');
    expect(cell('Qty', 1)).toHaveClass('invalid');
    await user.keyboard('{Control>}a{/Control}{Backspace}');
    expect(cell('Qty', 1)).not.toHaveClass('invalid');

    await user.keyboard('{Control>}s{/Control}');
    expect(await screen.findByText('Line 1: Batch no required')).toBeTruthy();
    expect(cell('Batch', 1)).toHaveClass('invalid');
    expect(cell('Qty', 1)).toHaveClass('invalid');
    await waitFor(() => expect(focused()).toBe('Batch, line 1'));
    expect(server.callsTo('POST /purchases')).toHaveLength(0);
  });

  it('a double Ctrl+S sends one request; success clears the screen and focuses the supplier', async () => {
    let answer: (value: unknown) => void = () => {};
    const { user, server } = await setup({
      'POST /purchases': () => new Promise((resolve) => (answer = resolve)).then(() => ({ status: 201, data: { data: { entry_no: 'PUR-2026-000007' } } })),
    });
    await chooseSupplier(user);
    await user.type(screen.getByRole('textbox', { name: 'Invoice no' }), ' INV-9 ');
    await addItem(user, 'Cetrizap');
    await typeLine(user, ['B1', '12/29', '10']);
    await user.keyboard('{Control>}s{/Control}{Control>}s{/Control}');
    await waitFor(() => expect(server.callsTo('POST /purchases')).toHaveLength(1));
    expect(screen.getByRole('button', { name: /Saving…/ })).toBeDisabled();
    await user.keyboard('{Control>}s{/Control}');
    await act(async () => answer(null));
    expect(await screen.findByText('Purchase saved - entry PUR-2026-000007 (INV-9)')).toBeTruthy();
    expect(server.callsTo('POST /purchases')).toHaveLength(1);
    expect(server.callsTo('POST /purchases')[0].body).toMatchObject({ supplier_id: 4, invoice_no: 'INV-9', payment_mode: null, paid_amount: 0 });
    expect(lineCount()).toBe(0);
    await waitFor(() => expect(focused()).toBe('Supplier'));
    expect(screen.getByTestId('title').textContent).toBe('Purchase Entry');
  });

  it('shows the server refusal on the invoice field, the cells and the alert, keeping every line', async () => {
    const { user } = await setup({
      'POST /purchases': {
        status: 422,
        data: {
          message: 'The given data was invalid.',
          errors: {
            invoice_no: ['Invoice INV-9 of Asha Distributors is already entered as PUR-2026-000001.'],
            'items.0.mrp': ['MRP is too high.'],
          },
        },
      },
    });
    await chooseSupplier(user);
    await user.type(screen.getByRole('textbox', { name: 'Invoice no' }), 'INV-9');
    await addItem(user, 'Cetrizap');
    await typeLine(user, ['B1', '12/29', '10']);
    await user.keyboard('{Control>}s{/Control}');
    expect(await screen.findByText('Invoice problem: Invoice INV-9 of Asha Distributors is already entered as PUR-2026-000001.')).toBeTruthy();
    expect(screen.getByText('Line 1 (Cetrizap 10): MRP is too high.')).toBeTruthy();
    expect(cell('MRP', 1)).toHaveClass('invalid');
    expect(cell('Batch', 1).value).toBe('B1');
    // Editing the cell clears the server's mark.
    await act(async () => cell('MRP', 1).focus());
    await user.keyboard('5');
    expect(cell('MRP', 1)).not.toHaveClass('invalid');
  });

  it('asks before saving lines with warnings and sends nothing when declined', async () => {
    const { user, server } = await setup();
    await chooseSupplier(user);
    await user.type(screen.getByRole('textbox', { name: 'Invoice no' }), 'INV-2');
    await addItem(user, 'Paracip');
    await typeLine(user, ['B1', '12/29', '10', '', '200']);
    expect(screen.getByText(/MRP 150.00 is below purchase rate incl. GST 224.00/)).toBeTruthy();
    await user.keyboard('{Control>}s{/Control}');
    expect(await screen.findByText('1 line(s) have warnings (MRP / sale rate / near expiry). Save anyway?')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(server.callsTo('POST /purchases')).toHaveLength(0);
    expect(lineCount()).toBe(1);
  });

  it('other charges of −50 count 0 and block the save', async () => {
    const { user, server } = await setup();
    await chooseSupplier(user);
    await user.type(screen.getByRole('textbox', { name: 'Invoice no' }), 'INV-3');
    await addItem(user, 'Cetrizap');
    await typeLine(user, ['B1', '12/29', '10', '', '10']);
    fireEvent.change(screen.getByRole('textbox', { name: 'Other charges' }), { target: { value: '-50' } });
    const totals = screen.getByRole('complementary', { name: 'Totals' });
    expect(totals.textContent).toContain('Net amount₹ 105.00');
    await user.keyboard('{Control>}s{/Control}');
    expect(await screen.findByText('Other charges cannot be negative.')).toBeTruthy();
    expect(server.callsTo('POST /purchases')).toHaveLength(0);
  });
});

describe('orders and parameters', () => {
  const ORDER = {
    id: 31,
    po_no: 'PO-2026-000003',
    po_date: '2026-01-05',
    status: 'partial',
    supplier_id: 4,
    supplier: { id: 4, name: 'Asha Distributors' },
    items: [
      { item_id: 1, item: { name: 'Paracip 500', pack_size: '10' }, quantity: 100, received_qty: 100, free_qty: 10, rate: 22 },
      { item_id: 2, item: { name: 'Cetrizap 10' }, quantity: 50, received_qty: 20, rate: 0 },
    ],
  };
  const routes: Record<string, Route> = {
    'GET /purchase-orders': { data: { data: [ORDER, { ...ORDER, id: 32, po_no: 'PO-2026-000009', status: 'received' }] } },
    'GET /purchase-orders/31': { data: { data: ORDER } },
    'GET /items/1': { data: { data: { ...ITEMS[0], purchase_rate: 20 } } },
    'GET /items/2': { data: { data: { ...ITEMS[1], purchase_rate: 9 } } },
  };
  const quantities = () => [...document.querySelectorAll<HTMLInputElement>('input[data-col="quantity"]')].map((i) => i.value);

  it('an order given to the tab fills the empty grid and names the supplier; picking it again asks, and Cancel appends', async () => {
    const { user } = await setup(routes, { purchaseOrderId: 31 });
    expect(await screen.findByText('Loaded 2 line(s) from PO-2026-000003. Enter batch & expiry for each.')).toBeTruthy();
    await waitFor(() => expect(focused()).toBe('Batch, line 1'));
    expect(quantities()).toEqual(['100', '30']);
    expect(cell('Rate', 2).value).toBe('9');
    expect(screen.getByTestId('title').textContent).toBe('Purchase · Asha Distributors');

    await user.click(screen.getByRole('combobox', { name: 'Purchase order' }));
    expect(await screen.findByText('PO-2026-000003')).toBeTruthy();
    expect(screen.queryByText('PO-2026-000009')).toBeNull();
    await user.keyboard('{ArrowDown}{Enter}');
    expect(await screen.findByText('Replace the 2 existing line(s) with the lines of PO-2026-000003? (Cancel appends them.)')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(lineCount()).toBe(4));
    expect(quantities()).toEqual(['100', '30', '100', '30']);
  });

  it('F11 without a line says so; with one it opens the rates of its item', async () => {
    const { user } = await setup({ 'GET /items/1/supplier-rates': { data: { data: [] } } });
    await user.keyboard('{F11}');
    expect(await screen.findByText('Select a line first (F11 compares supplier rates of the current line).')).toBeTruthy();
    await addItem(user, 'Paracip');
    await user.keyboard('{F11}');
    expect(await screen.findByText('Supplier rate comparison - Paracip 500')).toBeTruthy();
  });
});
