import { describe, expect, it } from 'vitest';
import type { PrintDoc } from '../../print';
import { billReducer, initialBill } from './bill';
import { printDecision, serverLineMessages, splitRow, type PrintState } from './checkout';

describe('server messages on the grid', () => {
  const lines = [
    { key: 'a', name: 'Paracip 500' },
    { key: 'b', name: 'Cetrizap 10' },
  ];
  it.each([
    ['a line field', { 'items.1.quantity': ['Only 2 in stock (batch CE1)'] }, [['b', 'Only 2 in stock (batch CE1)']], ['Line 2 (Cetrizap 10): Only 2 in stock (batch CE1)']],
    ['a nested line field', { 'items.0.batch.id': ['Gone', 'Second'] }, [['a', 'Gone']], ['Line 1 (Paracip 500): Gone']],
    ['a line that does not exist', { 'items.5.rate': ['Rate must be more than 0'] }, [], ['Rate must be more than 0']],
    ['the items list itself', { items: ['Add at least one item'] }, [], ['Add at least one item']],
    ['a bill field', { 'payments.0.amount': ['Too much'] }, [], ['Too much']],
  ])('%s', (_name, errors, marked, list) => {
    const out = serverLineMessages(errors, lines);
    expect([...out.byKey]).toEqual(marked);
    expect(out.list).toEqual(list);
  });
});

describe('split payment row', () => {
  it.each([
    ['cash only: UPI for the rest', [{ mode: 'cash', amount: '300', reference: '' }], { mode: 'upi', amount: '200.00' }],
    ['some UPI: card for the rest', [{ mode: 'upi', amount: '100', reference: '' }], { mode: 'card', amount: '400.00' }],
    ['already over: nothing', [{ mode: 'cash', amount: '650', reference: '' }], { mode: 'upi', amount: '0.00' }],
  ])('%s', (_name, rows, row) => {
    expect(splitRow(rows, 500)).toMatchObject(row);
  });
});

describe('print decision', () => {
  const doc = { invoice_no: 'SALE-1' } as PrintDoc;
  const last = { invoice_no: 'SALE-0' } as PrintDoc;
  const base: PrintState = { hasLines: true, saved: null, printedOriginal: new Set(), lastDoc: null };
  it.each<[string, Partial<PrintState>, string]>([
    ['a fresh online sale prints the original', { saved: { kind: 'online', saleId: 7, printCount: 0, doc } }, 'original'],
    ['a sale printed in this tab asks', { saved: { kind: 'online', saleId: 7, printCount: 0, doc }, printedOriginal: new Set([7]) }, 'ask'],
    ['a sale printed before saving asks', { saved: { kind: 'online', saleId: 7, printCount: 1, doc } }, 'ask'],
    ['an offline bill prints its provisional document', { saved: { kind: 'offline', doc } }, 'offline'],
    ['an unsaved bill with lines is an estimate', {}, 'estimate'],
    ['an empty bill after a save reprints the last', { hasLines: false, lastDoc: last }, 'last'],
    ['an empty bill without a save has nothing', { hasLines: false }, 'nothing'],
  ])('%s', (_name, patch, kind) => {
    expect(printDecision({ ...base, ...patch }).kind).toBe(kind);
  });
});

describe('the order link of a bill', () => {
  it.each([
    ['a new bill', { type: 'reset' } as const],
    ['a loaded bill', { type: 'load', bill: { ...initialBill(), order_id: 4 } } as const],
  ])('is forgotten by %s', (_name, change) => {
    const linked = billReducer(initialBill(), { type: 'set', patch: { order_id: 9 } });
    expect(linked.order_id).toBe(9);
    expect(billReducer(linked, change).order_id ?? null).toBeNull();
  });
});
