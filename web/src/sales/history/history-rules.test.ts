// What the sales history offers for a bill, and what its list and prompts send.
import { describe, expect, it } from 'vitest';
import type { Sale } from '../../core/records';
import { billActionSet, initialCopy, printDateBody, tabIntent, type BillActionSet } from './history-rules';

const TODAY = '2026-12-17';
const ALL = ['sales.view', 'sales.create', 'sales.return', 'sales.cancel', 'einvoice.manage'];

function sale(extra: Partial<Sale> = {}): Pick<Sale, 'status' | 'document_type' | 'bill_date' | 'items'> {
  return {
    status: 'final',
    document_type: 'invoice',
    bill_date: TODAY,
    items: [{ id: 1, item_name: 'A', quantity: 2, returned_qty: 0, amount: 20, rate: 10 }],
    ...extra,
  };
}

type Shown = Array<keyof BillActionSet>;
const shown = (set: BillActionSet): Shown => (Object.keys(set) as Shown).filter((k) => set[k]);

describe('the action row', () => {
  it.each<[string, ReturnType<typeof sale>, boolean, string[], Shown]>([
    ['flagship off: neither flag action', sale(), false, ALL, ['repeat', 'returnBill', 'cancel', 'einvoicePanel']],
    ['flagship on, booked today: both', sale(), true, ALL, ['printDate', 'flagshipCopy', 'repeat', 'returnBill', 'cancel', 'einvoicePanel']],
    ["yesterday's bill: the copy only", sale({ bill_date: '2026-12-16' }), true, ALL, ['flagshipCopy', 'repeat', 'returnBill', 'cancel', 'einvoicePanel']],
    ['a quotation: neither, no panel', sale({ document_type: 'quotation' }), true, ALL, ['repeat', 'returnBill', 'cancel']],
    ['a proforma: neither', sale({ document_type: 'proforma' }), true, ALL, ['repeat', 'returnBill', 'cancel']],
    ['a flagship bill: neither', sale({ document_type: 'flagship' }), true, ALL, ['repeat', 'returnBill', 'cancel']],
    ['without sales.create: neither, no repeat', sale(), true, ['sales.view', 'sales.return', 'sales.cancel'], ['returnBill', 'cancel', 'einvoicePanel']],
    ['cancelled: only the flag copy stays', sale({ status: 'cancelled' }), true, ALL, ['flagshipCopy']],
    ['cancelled without flagship: nothing of its own', sale({ status: 'cancelled' }), false, ALL, []],
    [
      'fully returned: no Return',
      sale({ items: [{ id: 1, item_name: 'A', quantity: 2, returned_qty: 2, amount: 20, rate: 10 }] }),
      false,
      ALL,
      ['repeat', 'cancel', 'einvoicePanel'],
    ],
  ])('%s', (_name, bill, flagshipEnabled, rights, expected) => {
    expect(shown(billActionSet(bill, { today: TODAY, flagshipEnabled, can: (r) => rights.includes(r) }))).toEqual(expected);
  });

  it.each([
    [0, 'original'],
    [null, 'original'],
    [1, 'duplicate'],
    [3, 'duplicate'],
  ] as const)('print_count %s opens on the %s', (count, copy) => {
    expect(initialCopy({ print_count: count })).toBe(copy);
  });
});

describe('what is sent', () => {
  it.each([
    ['2026-12-10', '2026-12-10'],
    ['', null],
    ['  ', null],
  ])('printed date %j sends %j', (typed, sent) => {
    expect(printDateBody(typed)).toEqual({ print_date: sent });
  });

  it.each([
    [{ saleId: 12, mode: 'return' }, { openId: 12, returnMode: false }],
    [{ saleId: '7' }, { openId: 7, returnMode: false }],
    [{ mode: 'return' }, { openId: null, returnMode: true }],
    [{ saleId: 'abc' }, { openId: null, returnMode: null }],
    [{}, { openId: null, returnMode: null }],
  ])('tab parameters %j', (params, intent) => {
    expect(tabIntent(params)).toEqual(intent);
  });
});
