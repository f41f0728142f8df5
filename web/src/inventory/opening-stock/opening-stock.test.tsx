import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../../core/http';
import { fakeServer, type Call } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import OpeningStockScreen from './OpeningStockScreen';
import { EMPTY_OPENING, checkOpening, expiryHint, openingBody, prefillFrom } from './opening-form';


const original = apiClient.defaults.adapter;
beforeEach(() => localStorage.clear());
afterEach(() => {
  apiClient.defaults.adapter = original;
});

describe('opening stock rules', () => {
  beforeAll(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2027, 0, 15, 10, 0));
  });
  afterAll(() => vi.useRealTimers());
  const line = (over: Partial<typeof EMPTY_OPENING>) => ({ ...EMPTY_OPENING, batch_no: 'B1', quantity: '1', ...over });
  it.each([
    ['2/27 is the end of February', () => openingBody(1, line({ expiry: '2/27' })).expiry_date, '2027-02-28'],
    ['2/28 is a leap day', () => openingBody(1, line({ expiry: '2/28' })).expiry_date, '2028-02-29'],
    ['12/25 is the end of December', () => openingBody(1, line({ expiry: '12/25' })).expiry_date, '2025-12-31'],
    ['no expiry is null', () => openingBody(1, line({ expiry: ' ' })).expiry_date, null],
    ['13/25 cannot be read', () => checkOpening(line({ expiry: '13/25' })), { errors: { expiry_date: 'Use MM/YY' }, first: 'expiry' }],
    ['-5 is not above 0', () => checkOpening(line({ quantity: '-5' })).errors, { quantity: 'Must be > 0' }],
    ['0 is not above 0', () => checkOpening(line({ quantity: '0' })).errors, { quantity: 'Must be > 0' }],
    ['2.5 is sent as 2.5', () => openingBody(1, line({ quantity: '2.5' })).quantity, 2.5],
    ['the batch is sent in capitals', () => openingBody(1, line({ batch_no: ' ab12 ' })).batch_no, 'AB12'],
    [
      'every failing field, the batch first',
      () => checkOpening({ ...EMPTY_OPENING, expiry: 'x' }),
      { errors: { batch_no: 'Required', expiry_date: 'Use MM/YY', quantity: 'Must be > 0' }, first: 'batch_no' },
    ],
    ['empty money is null', () => openingBody(1, line({ mrp: '', purchase_rate: '12.5' })), expect.objectContaining({ mrp: null, purchase_rate: 12.5, sale_rate: null })],
    ['MRP 0 is left empty', () => prefillFrom({ mrp: '0.00', sale_rate: 27 }), { ...EMPTY_OPENING, mrp: '', sale_rate: '27' }],
    ['a past month is red', () => expiryHint('12/26'), { text: '12/2026 expired', tone: 'expired' }],
    ['within 90 days is yellow', () => expiryHint('3/27'), { text: '03/2027', tone: 'soon' }],
    ['later is plain', () => expiryHint('0528'), { text: '05/2028', tone: 'plain' }],
    ['unreadable asks for MM/YY', () => expiryHint('13/25'), { text: 'MM/YY', tone: 'none' }],
  ])('%s', (_name, run, expected) => {
    expect(run()).toEqual(expected);
  });
});

const HIT = {
  id: 7,
  name: 'Ornidaz 500 Tablet',
  pack_size: '10',
  manufacturer_name: 'Sunrise Pharma',
  stock: 4,
  gst_rate: 12,
  mrp: 0,
  sale_rate: 0,
  batches: [],
};

function shop() {
  let n = 0;
  return fakeServer({
    'GET /items/lookup': { data: { data: [HIT] } },
    'POST /inventory/opening-stock': (call: Call) => {
      n += 1;
      return { status: 201, data: { data: { id: 500 + n, after_qty: (call.body as { quantity: number }).quantity } } };
    },
  });
}

async function pickItem(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByPlaceholderText('Search item / scan barcode…'), 'orni');
  await screen.findByText('Sunrise Pharma', { exact: false });
  await user.keyboard('{Enter}');
  await waitFor(() => expect(screen.getByLabelText('Batch no')).toHaveFocus());
}

describe('Opening stock screen', () => {
  it('walks the line by Enter, checks before sending, and lists what it saved', async () => {
    const server = shop();
    const user = userEvent.setup();
    render(
      <InTab permissions={['inventory.adjust']}>
        <OpeningStockScreen />
      </InTab>,
    );
    expect(screen.getByLabelText('Batch no')).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Bulk import (Excel / CSV)' })).toBeNull();
    await pickItem(user);
    expect(screen.getByLabelText('MRP')).toHaveValue('');

    // Enter on an empty quantity: the message under it and the focus stays.
    await user.keyboard('ab12{Enter}13/25{Enter}{Enter}{Enter}{Enter}');
    expect(screen.getByLabelText('Batch no')).toHaveValue('AB12');
    expect(screen.getByLabelText('Quantity')).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(await screen.findByText('Must be > 0')).toBeInTheDocument();
    expect(screen.getByText('Use MM/YY')).toBeInTheDocument();
    // The first failing field takes the focus: the expiry before the quantity.
    expect(screen.getByLabelText('Expiry')).toHaveFocus();
    expect(server.callsTo('POST /inventory/opening-stock')).toHaveLength(0);

    await user.clear(screen.getByLabelText('Expiry'));
    await user.type(screen.getByLabelText('Expiry'), '2/28');
    expect(screen.getByText('02/2028')).toBeInTheDocument();
    await user.type(screen.getByLabelText('Quantity'), '-5{Enter}');
    expect(await screen.findByText('Must be > 0')).toBeInTheDocument();
    expect(screen.getByLabelText('Quantity')).toHaveFocus();
    await user.clear(screen.getByLabelText('Quantity'));
    await user.type(screen.getByLabelText('Quantity'), '2.5{Enter}');

    expect(await screen.findByText('Opening stock saved: Ornidaz 500 Tablet · AB12 × 2.5')).toBeInTheDocument();
    expect(server.callsTo('POST /inventory/opening-stock')[0].body).toEqual({
      item_id: 7,
      batch_no: 'AB12',
      expiry_date: '2028-02-29',
      mrp: null,
      purchase_rate: null,
      sale_rate: null,
      quantity: 2.5,
    });
    await waitFor(() => expect(screen.getByPlaceholderText('Search item / scan barcode…')).toHaveFocus());
    const row = screen.getByText('#1').closest('tr') as HTMLElement;
    expect(row).toHaveTextContent('Ornidaz 500 Tablet');
    expect(row).toHaveTextContent('0.00');
    expect(screen.getByLabelText('Batch no')).toBeDisabled();
  });

  it('shows the server refusal under its field and keeps the line; offers the import centre to importers', async () => {
    const server = shop();
    server.routes['POST /inventory/opening-stock'] = {
      status: 422,
      data: { message: 'The batch number is required.', errors: { batch_no: ['The batch number is required.'] } },
    };
    const user = userEvent.setup();
    render(
      <InTab permissions={['inventory.adjust', 'imports.manage']}>
        <OpeningStockScreen />
      </InTab>,
    );
    expect(screen.getByRole('button', { name: 'Bulk import (Excel / CSV)' })).toHaveAttribute(
      'title',
      'Bulk opening stock from Excel / CSV via Import Center',
    );
    await pickItem(user);
    await user.keyboard('X9{Enter}{Enter}{Enter}{Enter}{Enter}3{Enter}');
    expect(await screen.findAllByText('The batch number is required.')).toHaveLength(2);
    expect(screen.getByLabelText('Batch no')).toHaveValue('X9');
    expect(screen.getByLabelText('Quantity')).toHaveValue('3');
  });

  it('tells a user without the right that they may not enter opening stock', () => {
    render(
      <InTab permissions={['inventory.view']}>
        <OpeningStockScreen />
      </InTab>,
    );
    expect(screen.getByText('You do not have permission to enter opening stock.')).toBeInTheDocument();
  });
});
