// Voucher entry's pure rules: the balance over the lines sent, the balancing line, removing,
// the tab parameters and the request body.
import { describe, expect, it } from 'vitest';
import {
  applyEntryParams,
  balancingLine,
  differenceText,
  emptyLine,
  entryParamsForFilter,
  removeLine,
  splitVoucherErrors,
  startForm,
  typeAmount,
  voucherBalance,
  voucherBody,
  type EntryForm,
  type EntryLine,
} from './voucher-entry';

function line(key: string, account: number | null, debit = '', credit = ''): EntryLine {
  return { key, account_id: account, account_name: account ? `A${account}` : '', debit, credit };
}

describe('voucherBalance', () => {
  it.each<[string, EntryLine[], string, boolean]>([
    ['0.10 + 0.20 against 0.30', [line('a', 1, '0.10'), line('b', 2, '0.20'), line('c', 3, '', '0.30')], 'Balanced', true],
    ['100 against 99.98', [line('a', 1, '100'), line('b', 2, '', '99.98')], '0.02 Dr excess', false],
    ['99.98 against 100', [line('a', 1, '99.98'), line('b', 2, '', '100')], '0.02 Cr excess', false],
    ['500 against 500 with no account on line 2', [line('a', 1, '500'), line('b', null, '', '500')], '500.00 Dr excess', false],
    ['500 against 250 + 250', [line('a', 1, '500'), line('b', 2, '', '250'), line('c', 3, '', '250')], 'Balanced', true],
    ['500 against 505 and an unaccounted -5', [line('a', 1, '500'), line('b', 2, '', '505'), line('c', null, '', '-5')], '5.00 Cr excess', false],
    ['500 against 505 and -5 on an account', [line('a', 1, '500'), line('b', 2, '', '505'), line('c', 3, '', '-5')], '5.00 Cr excess', false],
    ['one line on both sides', [line('a', 1, '500', '500'), line('b', null)], 'Balanced', false],
    ['nothing typed', [line('a', null), line('b', null)], '-', false],
    ['accounts with nothing', [line('a', 1), line('b', 2)], '-', false],
  ])('%s: %s, savable %s', (_name, lines, text, ok) => {
    const balance = voucherBalance(lines);
    expect(differenceText(balance).text).toBe(text);
    expect(balance.ok).toBe(ok);
  });

  it('marks negative or unreadable cells and unaccounted amounts', () => {
    const balance = voucherBalance([line('a', 1, '500'), line('b', 2, '', 'x'), line('c', null, '', '-5'), line('d', null, '3')]);
    expect(balance.invalid).toEqual(['b', 'c']);
    expect(balance.unaccounted).toEqual(['d']);
  });
});

describe('grid edits', () => {
  it.each<[string, EntryLine[], Partial<EntryLine>]>([
    ['Dr 1000, Cr 600', [line('a', 1, '1000'), line('b', 2, '', '600')], { debit: '', credit: '400.00' }],
    ['Dr 600, Cr 1000', [line('a', 1, '600'), line('b', 2, '', '1000')], { debit: '400.00', credit: '' }],
    ['balanced', [line('a', 1, '600'), line('b', 2, '', '600')], { debit: '', credit: '' }],
  ])('"Add line" after %s', (_name, lines, prefill) => {
    expect(balancingLine(lines, 'n')).toEqual({ ...emptyLine('n'), ...prefill });
  });

  it('removes a line of three and empties a line of two', () => {
    const three = [line('a', 1, '5'), line('b', 2, '', '5'), line('c', 3)];
    expect(removeLine(three, 'b', 'x').map((l) => l.key)).toEqual(['a', 'c']);
    const two = removeLine(three.slice(0, 2), 'a', 'x');
    expect(two).toEqual([emptyLine('x'), three[1]]);
  });

  it('a typed side clears the other; clearing a side keeps the other', () => {
    expect(typeAmount(line('a', 1, '', '40'), 'debit', '5')).toMatchObject({ debit: '5', credit: '' });
    expect(typeAmount(line('a', 1, '5', ''), 'credit', '7')).toMatchObject({ debit: '', credit: '7' });
    expect(typeAmount(line('a', 1, '5', ''), 'credit', '')).toMatchObject({ debit: '5', credit: '' });
  });
});

describe('tab parameters', () => {
  let n = 0;
  const start = (): EntryForm => startForm('2026-12-17', () => `k${++n}`);

  it.each<[string, Record<string, unknown>, Partial<EntryForm>]>([
    ['a supplier without type', { partyType: 'supplier', partyId: 9, partyName: 'Apex' }, { type: 'payment', party_type: 'supplier', party_id: 9, party_name: 'Apex' }],
    ['a customer without type', { partyType: 'customer', partyId: 4, partyName: 'Ravi' }, { type: 'receipt', party_type: 'customer', party_id: 4 }],
    ['a journal with a party', { type: 'journal', partyType: 'customer', partyId: 4, partyName: 'Ravi' }, { type: 'journal', party_type: 'customer', party_id: 4, party_name: 'Ravi' }],
    ['a credit note and a mode', { type: 'credit_note', mode: 'bank' }, { type: 'receipt', mode: 'cash' }],
    ['a party type without id', { partyType: 'supplier' }, { type: 'payment', party_type: 'supplier', party_id: null }],
    ['expense', { type: 'expense' }, { type: 'expense', party_type: 'customer' }],
  ])('%s', (_name, params, expected) => {
    expect(applyEntryParams(start(), params)).toMatchObject(expected);
  });

  it('keeps the chosen party when only the same party type comes again', () => {
    const chosen = { ...start(), party_id: 4, party_name: 'Ravi' };
    expect(applyEntryParams(chosen, { partyType: 'customer' })).toMatchObject({ party_id: 4, party_name: 'Ravi' });
  });

  it.each([
    ['sale', {}],
    ['', {}],
    ['contra', { type: 'contra' }],
  ])('the list filter %j opens %j', (filter, params) => {
    expect(entryParamsForFilter(filter)).toEqual(params);
    expect(applyEntryParams(start(), params).type).toBe(filter === 'contra' ? 'contra' : 'receipt');
  });
});

describe('request body', () => {
  it('sends empty reference and narration as null', () => {
    const form = { ...startForm('2026-12-17', () => 'k'), party_id: 4, amount: '1500', reference: ' ', narration: '' };
    expect(voucherBody(form)).toEqual({
      type: 'receipt',
      date: '2026-12-17',
      party_type: 'customer',
      party_id: 4,
      amount: 1500,
      mode: 'cash',
      reference: null,
      narration: null,
    });
  });

  it('sends only the lines with an account and an amount, and maps line errors back to them', () => {
    const lines = [line('a', 1, '500'), line('b', null), line('c', 2, '', '500'), line('d', 3)];
    const form = { ...startForm('2026-12-17', () => 'k'), type: 'journal' as const, lines };
    expect(voucherBody(form)).toEqual({
      type: 'journal',
      date: '2026-12-17',
      narration: null,
      lines: [
        { account_id: 1, debit: 500, credit: 0 },
        { account_id: 2, debit: 0, credit: 500 },
      ],
    });
    expect(splitVoucherErrors({ 'lines.1.account_id': ['Only cash or bank.'], lines: ['Unbalanced.'], date: ['Too late.'] }, lines)).toEqual({
      fields: { date: 'Too late.' },
      lineErrors: { c: 'Only cash or bank.' },
      general: ['Unbalanced.'],
    });
  });
});
