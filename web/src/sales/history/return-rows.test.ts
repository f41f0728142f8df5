// The return against a bill: what each typed quantity is worth and which requests may go.
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { apiClient } from '../../core/http';
import type { SaleLine } from '../../core/records';
import { RETURN_NOTHING, RETURN_TOO_MUCH, returnFailureText, returnRows, saleReturnable } from './return-rows';

function line(id: number, quantity: number, returned: number, amount: number, rate = 99): SaleLine {
  return { id, item_name: `Item ${id}`, quantity, returned_qty: returned, amount, rate };
}

const SOLD_10_RETURNED_4 = { items: [line(1, 10, 4, 100), line(2, 10, 0, 105, 12.5), line(3, 0, 0, 0)] };

describe('returnRows', () => {
  it.each([
    ['6.00005 of the 6 left is decimal noise', { 1: '6.00005' }, false, null],
    ['6.001 of the 6 left is too many', { 1: '6.001' }, true, RETURN_TOO_MUCH],
    ['a negative quantity is invalid', { 1: '-1' }, true, RETURN_TOO_MUCH],
    ['unreadable text counts as 0', { 1: 'x' }, false, RETURN_NOTHING],
    ['every line at 0', { 1: '0', 2: '' }, false, RETURN_NOTHING],
  ])('%s', (_name, typed, invalid, error) => {
    const result = returnRows(SOLD_10_RETURNED_4, typed);
    expect(result.rows[0].returnable).toBe(6);
    expect(result.rows[0].invalid).toBe(invalid);
    expect(result.error).toBe(error);
  });

  it('values a line by its amount per unit, never by its rate, and a line sold 0 at 0', () => {
    const result = returnRows(SOLD_10_RETURNED_4, { 2: '3', 3: '1' });
    expect(result.rows[1].value).toBe(31.5);
    expect(result.rows[2].value).toBe(0);
    expect(result.estimate).toBe(31.5);
  });

  it('sends only the lines above 0, with their quantities as numbers', () => {
    const result = returnRows(SOLD_10_RETURNED_4, { 1: '2', 2: '0', 3: '' });
    expect(result.error).toBeNull();
    expect(result.items).toEqual([{ sale_item_id: 1, quantity: 2 }]);
    expect(result.estimate).toBe(20);
  });

  it('a bill is returnable while live with a unit left anywhere', () => {
    expect(saleReturnable({ status: 'final', items: [line(1, 2, 2, 10), line(2, 1, 0.99995, 5)] })).toBe(false);
    expect(saleReturnable({ status: 'final', items: [line(1, 2, 1, 10)] })).toBe(true);
    expect(saleReturnable({ status: 'cancelled', items: [line(1, 2, 0, 10)] })).toBe(false);
  });
});

describe('returnFailureText', () => {
  const failure = async (status: number, data: unknown) => {
    fakeServer({ 'POST /x': { status, data } });
    return apiClient.post('/x').then(
      () => null,
      (error: unknown) => error,
    );
  };

  it('shows every message of a 422, not only the first three', async () => {
    const error = await failure(422, {
      message: 'first',
      errors: { 'items.0.quantity': ['One.', 'Two.'], 'items.1.quantity': ['Three.'], reason: ['Four.'] },
    });
    expect(returnFailureText(error)).toBe('One. Two. Three. Four.');
  });

  it('falls back to the one sentence of other failures', async () => {
    expect(returnFailureText(await failure(409, { message: 'This bill is cancelled.' }))).toBe('This bill is cancelled.');
  });
});
