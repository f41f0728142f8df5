import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { apiClient } from '../../core/http';
import type { TabContextValue } from '../../core/workspace';
import { fakeServer, type Call } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import AdjustmentScreen from './AdjustmentScreen';
import { adjustmentProblem, applyDirection, chooseSign, typeAmount, type AdjustmentDraft } from './adjustment-form';


const original = apiClient.defaults.adapter;
beforeEach(() => localStorage.clear());
afterEach(() => {
  apiClient.defaults.adapter = original;
});

describe('adjustment rules', () => {
  const draft = (over: Partial<AdjustmentDraft>): AdjustmentDraft => ({ sign: -1, amount: '', type: 'correction', reason: '', ...over });
  it.each([
    ['"+3" on damage stays −', () => typeAmount('+3', { sign: -1, type: 'damage' }), { amount: '3', sign: -1 }],
    ['"+3" on correction turns +', () => typeAmount('+3', { sign: -1, type: 'correction' }), { amount: '3', sign: 1 }],
    ['"-2" on + turns −, leaving 2', () => typeAmount(' -2 ', { sign: 1, type: 'correction' }), { amount: '2', sign: -1 }],
    ['plain text keeps the sign', () => typeAmount('7', { sign: 1, type: 'correction' }), { amount: '7', sign: 1 }],
    ['correction → expired flips + to −', () => chooseSign(1, 'expired'), -1],
    ['+ is kept on correction', () => chooseSign(1, 'correction'), 1],
    ['no batch first', () => adjustmentProblem(null, draft({})), { alert: 'Select an item and batch.' }],
    ['then no amount', () => adjustmentProblem({ quantity: 4 }, draft({ amount: 'x' })), { alert: 'Enter a quantity.' }],
    ['then no reason', () => adjustmentProblem({ quantity: 4 }, draft({ amount: '5', reason: '  ' })), { reason: 'Reason is required' }],
    [
      'then below zero',
      () => adjustmentProblem({ quantity: 4 }, draft({ amount: '5', reason: 'dropped', type: 'breakage' })),
      { alert: 'Cannot reduce below zero - batch has 4.' },
    ],
    ['all well', () => adjustmentProblem({ quantity: 4 }, draft({ amount: '4', reason: 'dropped' })), null],
    ['direction in', () => applyDirection('in', 'damage'), { type: 'correction', sign: 1 }],
    ['direction out keeps the type', () => applyDirection('out', 'theft'), { type: 'theft', sign: -1 }],
    ['other directions are ignored', () => [applyDirection('up', 'theft'), applyDirection(undefined, 'theft')], [null, null]],
  ])('%s', (_name, run, expected) => {
    expect(run()).toEqual(expected);
  });
});

function shop(batches: Array<{ id: number; batch_no: string; quantity: number }>) {
  const stock = new Map(batches.map((b) => [b.id, b.quantity]));
  return fakeServer({
    'GET /inventory/batches': () => ({
      data: {
        data: batches.map((b) => ({ ...b, item_id: 7, mrp: 60, expiry_date: '2030-01-31', quantity: stock.get(b.id) })),
      },
    }),
    'GET /items/7': { data: { data: { id: 7, name: 'Ornidaz 500 Tablet' } } },
    'GET /inventory/movements': { data: { data: [], total: 0, last_page: 1 } },
    'POST /inventory/adjustments': (call: Call) => {
      const body = call.body as { batch_id: number; quantity: number; type: string; reason: string };
      const before = stock.get(body.batch_id) ?? 0;
      stock.set(body.batch_id, before + body.quantity);
      const b = batches.find((x) => x.id === body.batch_id);
      return {
        status: 201,
        data: {
          data: {
            id: 100 + stock.size,
            batch_no: b?.batch_no,
            item_name: 'Ornidaz 500 Tablet',
            type: body.type === 'correction' ? 'adjustment' : body.type,
            quantity: body.quantity,
            before_qty: before,
            after_qty: before + body.quantity,
            reason: body.reason,
          },
        },
      };
    },
  });
}

function view(tab: Partial<TabContextValue>) {
  return (
    <InTab permissions={['inventory.adjust', 'inventory.view']} tab={tab}>
      <AdjustmentScreen />
    </InTab>
  );
}

const after = () => screen.getByTestId('current-after');

describe('Adjustment screen', () => {
  it('refuses below zero without a request, posts, and counts a second post from the new quantity', async () => {
    const server = shop([{ id: 70, batch_no: 'OZ2701', quantity: 4 }]);
    const user = userEvent.setup();
    render(view({ params: { itemId: 7 }, nonce: 1 }));
    // A single batch is chosen at once; the name comes from the item.
    await waitFor(() => expect(screen.getByLabelText('Batch')).toHaveValue('70'));
    await waitFor(() => expect(screen.getByLabelText('Item')).toHaveValue('Ornidaz 500 Tablet'));

    await user.selectOptions(screen.getByLabelText('Adjustment type'), 'breakage');
    await user.type(screen.getByLabelText('Quantity'), '5');
    expect(after()).toHaveTextContent('4 → -1 (−5)');
    expect(after().querySelector('b')).toHaveClass('stock-out');
    await user.click(screen.getByRole('button', { name: /Post adjustment/ }));
    expect(await screen.findByText('Reason is required')).toBeInTheDocument();
    await user.type(screen.getByLabelText('Reason'), 'Dropped{Enter}');
    expect(await screen.findByText('Cannot reduce below zero - batch has 4.')).toBeInTheDocument();
    expect(server.callsTo('POST /inventory/adjustments')).toHaveLength(0);

    await user.clear(screen.getByLabelText('Quantity'));
    await user.type(screen.getByLabelText('Quantity'), '1');
    await user.click(screen.getByRole('button', { name: /Post adjustment/ }));
    expect(await screen.findByText('Stock adjusted: OZ2701: 4 → 3')).toBeInTheDocument();
    expect(server.callsTo('POST /inventory/adjustments')[0].body).toEqual({
      batch_id: 70,
      quantity: -1,
      type: 'breakage',
      reason: 'Dropped',
    });
    expect(screen.getByLabelText('Quantity')).toHaveValue('');
    expect(screen.getByLabelText('Reason')).toHaveValue('');
    expect(screen.getByLabelText('Adjustment type')).toHaveValue('breakage');

    await waitFor(() => expect(after()).toHaveTextContent(/^3 → 3$/));
    await user.type(screen.getByLabelText('Quantity'), '2');
    await user.type(screen.getByLabelText('Reason'), 'Torn{Enter}');
    expect(await screen.findByText('Stock adjusted: OZ2701: 3 → 1')).toBeInTheDocument();
    expect(screen.getByText('This session')).toBeInTheDocument();
  });

  it('shows the server refusal with all input kept', async () => {
    const server = shop([{ id: 70, batch_no: 'OZ2701', quantity: 3 }]);
    server.routes['POST /inventory/adjustments'] = {
      status: 422,
      data: { message: 'Cannot reduce below zero - batch has 0.', errors: { quantity: ['Cannot reduce below zero - batch has 0.'] } },
    };
    const user = userEvent.setup();
    render(view({ params: { itemId: 7, itemName: 'Ornidaz 500 Tablet', batchId: 70 }, nonce: 1 }));
    await waitFor(() => expect(after()).toHaveTextContent('3 → 3'));
    await user.type(screen.getByLabelText('Quantity'), '2');
    await user.type(screen.getByLabelText('Reason'), 'Count{Enter}');
    expect(await screen.findAllByText('Cannot reduce below zero - batch has 0.')).toHaveLength(2);
    expect(screen.getByLabelText('Quantity')).toHaveValue('2');
    expect(screen.getByLabelText('Reason')).toHaveValue('Count');
  });

  it('types signs as the rules say and takes the direction of every opening', async () => {
    shop([
      { id: 70, batch_no: 'OZ2701', quantity: 4 },
      { id: 71, batch_no: 'OZ2702', quantity: 0 },
    ]);
    const user = userEvent.setup();
    const { rerender } = render(view({ params: { direction: 'in' }, nonce: 1 }));
    expect(screen.getByLabelText('Adjustment type')).toHaveValue('correction');
    expect(screen.getByTitle('Add stock')).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByLabelText('Batch')).toBeDisabled();

    await user.selectOptions(screen.getByLabelText('Adjustment type'), 'expired');
    expect(screen.getByTitle('Reduce stock')).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByTitle('Add stock')).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Quantity'), { target: { value: '+3' } });
    expect(screen.getByLabelText('Quantity')).toHaveValue('3');
    expect(screen.getByTitle('Reduce stock')).toHaveAttribute('aria-pressed', 'true');

    await user.selectOptions(screen.getByLabelText('Adjustment type'), 'correction');
    fireEvent.change(screen.getByLabelText('Quantity'), { target: { value: '+3' } });
    expect(screen.getByTitle('Add stock')).toHaveAttribute('aria-pressed', 'true');
    fireEvent.change(screen.getByLabelText('Quantity'), { target: { value: '-2' } });
    expect(screen.getByLabelText('Quantity')).toHaveValue('2');
    expect(screen.getByTitle('Reduce stock')).toHaveAttribute('aria-pressed', 'true');

    rerender(view({ params: { direction: 'in' }, nonce: 2 }));
    await waitFor(() => expect(screen.getByTitle('Add stock')).toHaveAttribute('aria-pressed', 'true'));
    await user.selectOptions(screen.getByLabelText('Adjustment type'), 'correction');
    rerender(view({ params: { direction: 'out' }, nonce: 3 }));
    await waitFor(() => expect(screen.getByTitle('Reduce stock')).toHaveAttribute('aria-pressed', 'true'));
    expect(screen.getByLabelText('Adjustment type')).toHaveValue('correction');

    // Two batches: none is chosen for the user.
    rerender(view({ params: { itemId: 7, itemName: 'Ornidaz 500 Tablet' }, nonce: 4 }));
    await screen.findByText(/OZ2702 · exp 01\/2030 · qty 0 · MRP 60.00/);
    expect(screen.getByLabelText('Batch')).toHaveValue('');
    await user.click(screen.getByRole('button', { name: /Post adjustment/ }));
    expect(await screen.findByText('Select an item and batch.')).toBeInTheDocument();
  });

  it('tells a user without the right that they may not adjust', () => {
    render(
      <InTab permissions={['inventory.view']}>
        <AdjustmentScreen />
      </InTab>,
    );
    expect(screen.getByText('You do not have permission to adjust stock.')).toBeInTheDocument();
  });
});
