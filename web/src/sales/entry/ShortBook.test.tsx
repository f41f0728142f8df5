// The short-book prompt of the billing screen against a fake Shop Server.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { reorderQty } from '../../core/sales/short-book';
import { lineFromPick } from './bill';
import { useBill } from './bill-context';
import { testItem } from './test-items';
import { SEARCH_PLACEHOLDER, SalesEntryView } from './SalesEntryScreen';
import { useShortBook } from './ShortBook';


const PARACIP = testItem(1, 'Paracip 500');

function Seed({ lines }: { lines: number }) {
  const { dispatch, setCurrentKey } = useBill();
  useEffect(() => {
    if (lines === 0) return;
    const line = lineFromPick(PARACIP, PARACIP.batches![0]);
    dispatch({ type: 'addLine', line });
    setCurrentKey(line.key);
    // once, on mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return null;
}

function Screen({ lines }: { lines: number }) {
  const shortBook = useShortBook();
  return (
    <SalesEntryView {...shortBook.viewProps}>
      <Seed lines={lines} />
      {shortBook.parts}
    </SalesEntryView>
  );
}

async function noteWith(lines: number, answer: string | null, permissions = ['sales.create']) {
  const server = fakeServer({
    'GET /customers': { data: { data: [] } },
    'GET /doctors': { data: { data: [] } },
    'POST /short-book': { status: 201, data: { data: { id: 1 }, merged: false } },
  });
  render(
    <InTab permissions={permissions} tab={{ moduleKey: 'sales-entry' }}>
      <Screen lines={lines} />
    </InTab>,
  );
  const user = userEvent.setup();
  await waitFor(() => expect(screen.getByRole('combobox', { name: SEARCH_PLACEHOLDER })).toBeInTheDocument());
  await act(async () => void fireEvent.keyDown(document.activeElement ?? document.body, { key: 'b', code: 'KeyB', altKey: true }));
  await screen.findByText(lines ? 'Quantity of Paracip 500 to re-order:' : 'Item name to add to the Short Book:');
  const input = document.querySelector('.dialog-input') as HTMLInputElement;
  if (answer === null) {
    await user.keyboard('{Escape}');
  } else {
    await user.clear(input);
    if (answer) await user.type(input, answer);
    await user.keyboard('{Enter}');
    await waitFor(() => expect(server.callsTo('POST /short-book').length + screen.queryAllByText(/is required/).length).toBeGreaterThan(0));
  }
  return server;
}

afterEach(() => vi.restoreAllMocks());

describe('reorderQty', () => {
  it.each([
    ['abc', 1],
    ['', 1],
    ['0', 1],
    ['-5', 1],
    [' 4 ', 4],
    ['2.5', 2.5],
    [null, 1],
  ])('%j → %d', (answer, quantity) => expect(reorderQty(answer)).toBe(quantity));
});

describe('the short-book prompt', () => {
  it('sends the current line’s item with "-5" read as 1, and says so', async () => {
    const server = await noteWith(1, '-5');
    expect(server.callsTo('POST /short-book')[0].body).toEqual({ item_id: 1, quantity: 1, source: 'sales' });
    expect(await screen.findByText('Added to Short Book')).toBeInTheDocument();
  });

  it('without a line sends the typed name with quantity 1', async () => {
    const server = await noteWith(0, 'Herbal cough syrup');
    expect(server.callsTo('POST /short-book')[0].body).toEqual({ item_name: 'Herbal cough syrup', quantity: 1, source: 'sales' });
  });

  it('Cancel sends nothing and gives the item search the focus back', async () => {
    const server = await noteWith(1, null);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('combobox', { name: SEARCH_PLACEHOLDER })));
    expect(server.callsTo('POST /short-book')).toHaveLength(0);
  });

  it('shows the button only to users who keep orders or bill', async () => {
    await noteWith(1, null, ['sales.view']);
    expect(screen.queryByRole('button', { name: /^Short Book/ })).toBeNull();
  });
});
