// The billing screen in jsdom against a fake Shop Server: the grid cells, the typing keys,
// removing lines, the customer and document rules.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Call } from '../../../test/fake-server';
import { AuthProvider, useAuth, type Session } from '../../core/session';
import { TabContext } from '../../core/workspace';
import { KitProviders } from '../../kit/KitProviders';
import { initialBill, lineFromPick, localToday } from './bill';
import { testItem } from './test-items';
import { SEARCH_PLACEHOLDER, SalesEntryView } from './SalesEntryScreen';
import { useBill, type BillContextValue, type SalesEntryViewProps } from './bill-context';


const FAR = '2030-06-30';
const batch = (id: number, batch_no: string, quantity: number, rate: number, expiry = FAR) => ({
  id,
  batch_no,
  expiry_date: expiry,
  quantity,
  mrp: rate,
  sale_rate: rate,
  cost: null,
});
const ITEMS = [
  { id: 1, name: 'Paracip 500', gst_rate: 12, batches: [batch(11, 'PA1', 30, 27)] },
  { id: 2, name: 'Cetrizap 10', gst_rate: 12, batches: [batch(21, 'CE1', 20, 18)] },
  { id: 3, name: 'Brufen 400', gst_rate: 12, batches: [batch(31, 'BR1', 20, 36)] },
  {
    id: 4,
    name: 'Rabecure 20',
    gst_rate: 12,
    batches: [batch(41, 'RC-NEAR', 6, 56, '2000-01-31'), batch(42, 'RC-FAR', 40, 56)],
  },
].map((i) => ({ composition: '', schedule: null, prescription_required: false, pack_size: '10', mrp: 0, sale_rate: 0, stock: 1, ...i }));

const CUSTOMERS = [
  { id: 9, name: 'City Care Hospital', phone: '9800000003', discount_percent: 10 },
  { id: 8, name: 'Rahul Deshmukh', phone: '9800000004', discount_percent: 0 },
];

function lookup(call: Call) {
  const q = String((call.params as { q?: string }).q ?? '').toLowerCase();
  const byBatch = ITEMS.find((i) => i.batches.some((b) => b.batch_no.toLowerCase() === q));
  if (byBatch) {
    const matched = byBatch.batches.find((b) => b.batch_no.toLowerCase() === q);
    return { data: { data: [{ ...byBatch, matched_batch_id: matched?.id }] } };
  }
  return { data: { data: ITEMS.filter((i) => i.name.toLowerCase().includes(q)) } };
}

function customers(call: Call) {
  const search = String((call.params as { search?: string }).search ?? '').toLowerCase();
  return { data: { data: CUSTOMERS.filter((c) => c.name.toLowerCase().includes(search)) } };
}

function WithSession({ settings, children }: { settings: Record<string, unknown>; children?: ReactNode }) {
  const { session, setSession } = useAuth();
  useEffect(() => {
    setSession({
      user: { id: 7, name: 'Chetan', preferences: {} },
      company: { id: 1, name: 'Demo Pharmacy', settings },
      branch: { id: 3, name: 'Main' },
      permissions: ['sales.create'],
    } as unknown as Session);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setSession]);
  return session ? <>{children}</> : null;
}

/** The bill's context as the last render of the probe saw it. */
let seen: BillContextValue | null = null;

/** Shows the parts of the bill a test reads. */
function Probe() {
  const context = useBill();
  seen = context;
  const { bill } = context;
  return (
    <output data-testid="probe">
      {JSON.stringify({
        customer_id: bill.customer_id,
        customer_name: bill.customer_name,
        document_type: bill.document_type,
        lines: bill.lines.map((l) => ({ name: l.name, quantity: l.quantity, rate: l.rate, discount: l.discount_percent })),
      })}
    </output>
  );
}

const probe = () =>
  JSON.parse(screen.getByTestId('probe').textContent ?? '{}') as {
    customer_id: number | null;
    customer_name: string;
    document_type: string;
    lines: { name: string; quantity: number; rate: number; discount: number }[];
  };

async function setup({
  settings = {},
  params = {},
  props = {},
}: { settings?: Record<string, unknown>; params?: Record<string, unknown>; props?: SalesEntryViewProps } = {}) {
  fakeServer({ 'GET /items/lookup': lookup, 'GET /customers': customers, 'GET /doctors': { data: { data: [] } } });
  function Root() {
    const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false } } }));
    return (
      <QueryClientProvider client={client}>
        <KitProviders>
          <AuthProvider>
            <WithSession settings={settings}>
              <TabContext.Provider value={{ tabId: 't1', moduleKey: 'sales-entry', params, nonce: 0, active: true }}>
                <SalesEntryView {...props}>
                  <Probe />
                </SalesEntryView>
              </TabContext.Provider>
            </WithSession>
          </AuthProvider>
        </KitProviders>
      </QueryClientProvider>
    );
  }
  const user = userEvent.setup();
  render(<Root />);
  // The active tab hands the focus to the item search a moment after it shows.
  await waitFor(() => expect(document.activeElement).toBe(search()));
  return { user };
}

const search = () => screen.getByRole('combobox', { name: SEARCH_PLACEHOLDER }) as HTMLInputElement;
const cell = (label: string, line: number) => screen.getByRole('textbox', { name: `${label}, line ${line}` }) as HTMLInputElement;

/** Scans a batch number into the item search; waits for the line to be there. */
async function scan(user: ReturnType<typeof userEvent.setup>, text: string, lines: number) {
  await act(async () => search().focus());
  await user.keyboard(text + '{Enter}');
  // Both come a moment after the pick; a busy machine can take longer than waitFor's second.
  await waitFor(() => expect(probe().lines).toHaveLength(lines), { timeout: 5000 });
  // The pick sends the focus to the line's quantity.
  await waitFor(() => expect(document.activeElement?.getAttribute('data-col')).toBe('qty'), { timeout: 5000 });
}

async function focusCell(el: HTMLInputElement) {
  await act(async () => el.focus());
}

beforeEach(() => {
  vi.spyOn(window, 'confirm').mockReturnValue(true);
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('grid cells', () => {
  it('keeps typed text while focused, updates the line only for numbers, and shows the line value on leaving', async () => {
    const { user } = await setup();
    await scan(user, 'PA1', 1);
    await waitFor(() => expect(document.activeElement).toBe(cell('Qty', 1)));

    const cases: { typed: string; shown: string; quantity: number; after: string }[] = [
      { typed: 'abc', shown: 'abc', quantity: 1, after: '1' },
      { typed: '3', shown: '3', quantity: 3, after: '3' },
      { typed: '1.', shown: '1.', quantity: 1, after: '1' },
      { typed: '2.5', shown: '2.5', quantity: 2.5, after: '2.5' },
      { typed: 'x1', shown: 'x1', quantity: 2.5, after: '2.5' },
    ];
    for (const c of cases) {
      await focusCell(cell('Qty', 1));
      await user.keyboard(c.typed);
      expect(cell('Qty', 1).value, c.typed).toBe(c.shown);
      expect(probe().lines[0].quantity, c.typed).toBe(c.quantity);
      await act(async () => cell('Rate', 1).focus());
      expect(cell('Qty', 1).value, c.typed).toBe(c.after);
    }
  });

  it('an emptied quantity counts as 0, blocks, and Payment names the line', async () => {
    const onPayment = vi.fn();
    const { user } = await setup({ props: { onPayment } });
    await scan(user, 'PA1', 1);
    await focusCell(cell('Qty', 1));
    await user.keyboard('{Backspace}');
    expect(probe().lines[0].quantity).toBe(0);
    expect(cell('Qty', 1)).toHaveAttribute('title', 'Quantity must be more than 0');
    expect(cell('Qty', 1).closest('tr')).toHaveClass('row-error');

    await user.click(screen.getByRole('button', { name: /^Payment/ }));
    expect(await screen.findByText('Line 1 (Paracip 500): Quantity must be more than 0')).toBeInTheDocument();
    expect(onPayment).not.toHaveBeenCalled();
  });

  it('Payment without lines asks for an item', async () => {
    const onPayment = vi.fn();
    const { user } = await setup({ props: { onPayment } });
    await user.click(screen.getByRole('button', { name: /^Payment/ }));
    expect(await screen.findByText('Add at least one item to the bill.')).toBeInTheDocument();
    expect(onPayment).not.toHaveBeenCalled();
  });

  it('the − step never goes below 1', async () => {
    const { user } = await setup();
    await scan(user, 'PA1', 1);
    const steps: [string, number][] = [
      ['Less', 1],
      ['More', 2],
      ['More', 3],
      ['Less', 2],
      ['Less', 1],
      ['Less', 1],
    ];
    for (const [button, quantity] of steps) {
      await user.click(screen.getByRole('button', { name: `${button}, line 1` }));
      expect(probe().lines[0].quantity, button).toBe(quantity);
    }
  });

  it('Enter in a cell goes back to the item search; arrows move between lines and cells', async () => {
    const { user } = await setup();
    await scan(user, 'PA1', 1);
    await scan(user, 'CE1', 2);
    await focusCell(cell('Qty', 1));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(cell('Qty', 2));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(cell('Qty', 2));
    await user.keyboard('{ArrowUp}');
    expect(document.activeElement).toBe(cell('Qty', 1));
    // Focus selects the text: ArrowRight first moves the caret to the end, then to Disc%.
    await user.keyboard('{ArrowRight}{ArrowRight}');
    expect(document.activeElement).toBe(cell('Disc%', 1));
    await user.keyboard('{Enter}');
    expect(document.activeElement).toBe(search());
  });

  it('scanning the same batch twice raises its quantity; an item with two batches opens the chooser in FEFO order', async () => {
    const { user } = await setup();
    await scan(user, 'PA1', 1);
    await act(async () => search().focus());
    await user.keyboard('pa1{Enter}');
    await waitFor(() => expect(probe().lines[0].quantity).toBe(2));
    await waitFor(() => expect(document.activeElement).toBe(cell('Qty', 1)));

    await act(async () => search().focus());
    await user.keyboard('Rabe');
    await screen.findByRole('grid', { name: 'Items found' });
    await user.keyboard('{ArrowDown}{Enter}');
    const dialog = await screen.findByRole('dialog', { name: 'Select batch - Rabecure 20' });
    const rows = within(dialog).getAllByRole('option');
    expect(rows.map((r) => r.querySelector('td')?.textContent)).toEqual(['RC-NEAR', 'RC-FAR']);
    expect(within(rows[0]).getByText('01/2000')).toHaveClass('neg');
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
    await user.keyboard('{ArrowDown}{Enter}');
    await waitFor(() => expect(probe().lines).toHaveLength(2));
    expect(screen.getByText('RC-FAR')).toBeInTheDocument();
    await waitFor(() => expect(document.activeElement).toBe(cell('Qty', 2)));
  });
});

describe('typing keys in the grid', () => {
  it('Space and Minus in a grid cell reach the screen; in the header and the search they type', async () => {
    const onItemDiscount = vi.fn();
    const onReturnMode = vi.fn();
    const { user } = await setup({ props: { onItemDiscount, onReturnMode } });
    await scan(user, 'PA1', 1);

    await focusCell(cell('Disc%', 1));
    await user.keyboard(' ');
    expect(onItemDiscount).toHaveBeenCalledTimes(1);
    expect(onItemDiscount.mock.calls[0][0]).toMatchObject({ name: 'Paracip 500' });
    await user.keyboard('-');
    expect(onReturnMode).toHaveBeenCalledTimes(1);
    expect(cell('Disc%', 1).value).toBe('0');

    const mobile = screen.getByRole('textbox', { name: 'Mobile' }) as HTMLInputElement;
    await user.type(mobile, '98 -1');
    expect(mobile.value).toBe('98 -1');
    await act(async () => search().focus());
    await user.keyboard('a b-');
    expect(search().value).toBe('a b-');
    expect(onItemDiscount).toHaveBeenCalledTimes(1);
    expect(onReturnMode).toHaveBeenCalledTimes(1);
  });

  it('Delete edits text with the caret inside, and removes the line when the whole text is selected', async () => {
    const { user } = await setup();
    await scan(user, 'PA1', 1);
    await scan(user, 'CE1', 2);
    await scan(user, 'BR1', 3);

    // Caret at the start of "27": Delete takes the "2".
    await focusCell(cell('Rate', 1));
    cell('Rate', 1).setSelectionRange(0, 0);
    await user.keyboard('{Delete}');
    expect(cell('Rate', 1).value).toBe('7');
    expect(probe().lines.map((l) => l.rate)).toEqual([7, 18, 36]);

    // Whole text selected: the line goes and the next line's cell in that column gets the focus.
    await focusCell(cell('Rate', 2));
    await user.keyboard('{Delete}');
    expect(probe().lines.map((l) => l.name)).toEqual(['Paracip 500', 'Brufen 400']);
    await waitFor(() => expect(document.activeElement).toBe(cell('Rate', 2)));
    expect(cell('Rate', 2).value).toBe('36');

    // The last line: the previous one gets the focus.
    await user.keyboard('{Delete}');
    expect(probe().lines.map((l) => l.name)).toEqual(['Paracip 500']);
    await waitFor(() => expect(document.activeElement).toBe(cell('Rate', 1)));

    // The only line: the item search gets the focus.
    await focusCell(cell('Qty', 1));
    await user.keyboard('{Delete}');
    expect(probe().lines).toHaveLength(0);
    expect(screen.getByText('No items yet - search an item or scan a barcode above.')).toBeInTheDocument();
    await waitFor(() => expect(document.activeElement).toBe(search()));
  });
});

describe('customer', () => {
  it('a 10 % customer gives 10 % to later lines only; "Apply to all lines" shows while some line differs', async () => {
    const { user } = await setup();
    await scan(user, 'PA1', 1);
    expect(screen.queryByText(/Customer discount/)).toBeNull();

    const field = screen.getByRole('combobox', { name: 'Patient / Customer' });
    await user.click(field);
    await user.keyboard('City');
    await screen.findByRole('option', { name: /City Care Hospital/ });
    expect(screen.getByRole('option', { name: /City Care Hospital/ })).toHaveTextContent('9800000003 · 10% disc');
    // Picked by pointer: the list may still be answering a shorter search, and a key pressed
    // meanwhile would land on a list about to be replaced.
    await user.click(screen.getByRole('option', { name: /City Care Hospital/ }));
    await waitFor(() => expect(probe().customer_id).toBe(9));
    expect(screen.getByText('Party A/c')).toBeInTheDocument();
    expect(screen.getByText('Customer discount 10% applies to new lines.')).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'Mobile' })).toHaveValue('9800000003');

    await scan(user, 'CE1', 2);
    expect(probe().lines.map((l) => l.discount)).toEqual([0, 10]);
    await user.click(screen.getByRole('button', { name: 'Apply to all lines' }));
    expect(probe().lines.map((l) => l.discount)).toEqual([10, 10]);
    expect(screen.queryByRole('button', { name: 'Apply to all lines' })).toBeNull();

    // Clearing the party: walk-in again, no discount for new lines.
    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(probe()).toMatchObject({ customer_id: null, customer_name: 'Walk in' });
    expect(screen.queryByText(/Customer discount/)).toBeNull();
  });

  it('a typed name keeps customer_id null and shows the cash note', async () => {
    const { user } = await setup();
    await user.type(screen.getByRole('combobox', { name: 'Patient / Customer' }), 'Ravi');
    await user.click(screen.getByRole('textbox', { name: 'Mobile' }));
    await waitFor(() => expect(probe().customer_name).toBe('Ravi'));
    expect(probe().customer_id).toBeNull();
    expect(screen.queryByText('Party A/c')).toBeNull();
    expect(screen.getByText('(cash · type name)')).toBeInTheDocument();
  });
});

describe('document type and date', () => {
  const yesterday = (() => {
    const d = new Date();
    d.setDate(d.getDate() - 1);
    return localToday(d);
  })();
  const tomorrow = (() => {
    const d = new Date();
    d.setDate(d.getDate() + 1);
    return localToday(d);
  })();

  it.each([
    ['flagship', 'invoice'],
    ['quotation', 'quotation'],
    ['proforma', 'proforma'],
    ['bogus', 'invoice'],
  ])('documentType %s opens the bill as %s', async (param, expected) => {
    await setup({ params: { documentType: param }, settings: { flagship_enabled: true } });
    await waitFor(() => expect(probe().document_type).toBe(expected));
    expect(screen.getByRole('combobox', { name: 'Document' })).toHaveValue(expected);
  });

  it('while flagship bills are off an invoice stays dated today; a quotation may be dated yesterday, never tomorrow', async () => {
    const { user } = await setup();
    const date = () => screen.getByLabelText(/^(Date|Printed date)$/) as HTMLInputElement;
    expect(date()).toBeDisabled();
    expect(date()).toHaveAttribute('title', 'Invoice date is always today');
    expect(screen.queryByRole('option', { name: /Flagship/ })).toBeNull();

    await user.selectOptions(screen.getByRole('combobox', { name: 'Document' }), 'quotation');
    expect(date()).toBeEnabled();
    fireEvent.change(date(), { target: { value: yesterday } });
    expect(date()).toHaveValue(yesterday);
    fireEvent.change(date(), { target: { value: tomorrow } });
    expect(date()).toHaveValue(yesterday);
    fireEvent.change(date(), { target: { value: '' } });
    expect(date()).toHaveValue(localToday());

    // Back to an invoice: dated today again.
    fireEvent.change(date(), { target: { value: yesterday } });
    await user.selectOptions(screen.getByRole('combobox', { name: 'Document' }), 'invoice');
    expect(date()).toHaveValue(localToday());
    expect(date()).toBeDisabled();
  });

  it('with flagship bills on an invoice may carry an earlier date, shown as "Printed date"', async () => {
    await setup({ settings: { flagship_enabled: true } });
    const date = screen.getByLabelText('Date') as HTMLInputElement;
    expect(date).toBeEnabled();
    fireEvent.change(date, { target: { value: yesterday } });
    expect(screen.getByLabelText('Printed date')).toHaveValue(yesterday);
    expect(screen.getByRole('option', { name: /Flagship/ })).toBeInTheDocument();
  });
});

describe('what a keystroke renders', () => {
  /** The props React last gave the element: a new object whenever its component rendered. */
  function reactProps(el: Element): unknown {
    const key = Object.keys(el).find((k) => k.startsWith('__reactProps$'));
    if (!key) throw new Error('not an element React renders');
    return (el as unknown as Record<string, unknown>)[key];
  }
  /** The grid, its rows and its cells, each with the props of its last render. */
  function gridSnapshot(): Map<Element, unknown> {
    const grid = screen.getByRole('table', { name: 'Bill lines' });
    return new Map([grid, ...grid.querySelectorAll('tr[data-row-key], input[data-line]')].map((el) => [el, reactProps(el)]));
  }
  /** What of the grid rendered since the snapshot: "grid", "row <key>" or a cell's label. */
  function renderedSince(before: Map<Element, unknown>): string[] {
    return [...before]
      .filter(([el, props]) => reactProps(el) !== props)
      .map(([el]) => (el.tagName === 'TABLE' ? 'grid' : (el.getAttribute('aria-label') ?? `row ${el.getAttribute('data-row-key')}`)));
  }

  const LINES = 40;
  const cases: { what: string; focus: () => HTMLElement; type: string; settled?: () => Promise<unknown>; rendered: string[] }[] = [
    {
      what: 'a search keystroke, its answer and emptying the box',
      focus: search,
      type: 'qz',
      settled: async () => {
        await screen.findByText('No items match “qz”.');
        await userEvent.setup().keyboard('{Backspace}{Backspace}');
      },
      rendered: [],
    },
    { what: 'a keystroke in the notes', focus: () => screen.getByRole('textbox', { name: 'Notes' }), type: 'x', rendered: [] },
    {
      what: 'a Qty keystroke',
      focus: () => cell('Qty', 3),
      type: '4',
      rendered: ['grid', 'row k3', 'Rate, line 3', 'Qty, line 3', 'Disc%, line 3'],
    },
  ];

  it.each(cases)('$what renders only what it changed of a bill of 40 lines', async ({ focus, type, settled, rendered }) => {
    const { user } = await setup();
    const lines = Array.from({ length: LINES }, (_, i) => {
      const item = testItem(i + 1, `Item ${i + 1}`);
      return lineFromPick(item, item.batches[0], { key: `k${i + 1}` });
    });
    await act(async () => seen?.loadBill({ ...initialBill(), lines }));
    await waitFor(() => expect(probe().lines).toHaveLength(LINES));
    await act(async () => focus().focus());
    const before = gridSnapshot();
    await user.keyboard(type);
    await settled?.();
    expect(renderedSince(before)).toEqual(rendered);
  });
});
