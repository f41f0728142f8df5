// The return hand-off of the billing screen: Minus in a quantity cell opens the chooser,
// Esc leaves the bill as it was, "Without bill" runs the shell's action.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { useShortcut } from '../../kit';
import { lineFromPick } from './bill';
import { useBill } from './bill-context';
import { testItem } from './test-items';
import { useReturnHandOff } from './ReturnHandOff';
import { SalesEntryView } from './SalesEntryScreen';


const PARACIP = testItem(1, 'Paracip 500');

function Seed({ onWithoutBill }: { onWithoutBill: () => void }) {
  const { dispatch, bill } = useBill();
  useShortcut('returnNoBill', onWithoutBill);
  useEffect(() => {
    dispatch({ type: 'addLine', line: { ...lineFromPick(PARACIP, PARACIP.batches![0]), quantity: 3 } });
    // once, on mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return <output data-testid="bill">{JSON.stringify(bill.lines.map((l) => l.quantity))}</output>;
}

function Screen({ onWithoutBill }: { onWithoutBill: () => void }) {
  const returns = useReturnHandOff();
  return (
    <SalesEntryView {...returns.viewProps}>
      <Seed onWithoutBill={onWithoutBill} />
      {returns.parts}
    </SalesEntryView>
  );
}

async function openChooser() {
  const onWithoutBill = vi.fn();
  fakeServer({ 'GET /customers': { data: { data: [] } }, 'GET /doctors': { data: { data: [] } } });
  render(
    <InTab permissions={['sales.create', 'sales.return']} tab={{ moduleKey: 'sales-entry' }}>
      <Screen onWithoutBill={onWithoutBill} />
    </InTab>,
  );
  const qty = (await screen.findByRole('textbox', { name: 'Qty, line 1' })) as HTMLInputElement;
  await act(async () => qty.focus());
  await act(async () => void fireEvent.keyDown(qty, { key: '-', code: 'Minus' }));
  expect(await screen.findByRole('button', { name: /Against a bill/ })).toBeInTheDocument();
  return { onWithoutBill, qty };
}

afterEach(() => vi.restoreAllMocks());

describe('the return hand-off', () => {
  it('Minus in a quantity cell opens the chooser; Esc closes it and the bill is as it was', async () => {
    const { qty } = await openChooser();
    await act(async () => void fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape', code: 'Escape' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: /Against a bill/ })).toBeNull());
    expect(screen.getByTestId('bill').textContent).toBe('[3]');
    expect(qty.value).toBe('3');
  });

  const withoutBill: Array<[string, () => void]> = [
    ['the "Without bill" button', () => fireEvent.click(screen.getByRole('button', { name: /Without bill/ }))],
    ['Alt+R', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'r', code: 'KeyR', altKey: true })],
  ];
  it.each(withoutBill)('%s closes the chooser and runs the shell’s return without a bill', async (_, press) => {
    const { onWithoutBill } = await openChooser();
    await act(async () => press());
    await waitFor(() => expect(onWithoutBill).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole('button', { name: /Against a bill/ })).toBeNull();
  });
});
