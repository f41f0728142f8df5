// The ledger's pure rules: the CSV bytes and file names, the period, the tab parameters,
// and the pages of a statement read page by page.
import { describe, expect, it } from 'vitest';
import type { LedgerStatement } from '../../core/records';
import { toCsv } from '../../kit';
import { rowWindow } from './windowed-rows';
import { defaultLedgerPeriod, ledgerCsv, ledgerFileName, ledgerFromParams, ledgerPaging, pagesOf, sourceOf, statementTotals } from './ledger';

const STATEMENT: LedgerStatement = {
  opening: 0,
  closing: '-250.5',
  lines: [
    { date: '2026-12-01', voucher_no: 'S-1', voucher_type: 'sale', narration: 'Bill 1, counter', debit: '1000', credit: 0, balance: 1000, reference_type: 'App\\Models\\Sale', reference_id: 4 },
    { date: '2026-12-02T10:00:00Z', voucher_no: 'R-1', voucher_type: 'receipt', narration: '=HYPERLINK("x")', debit: 0, credit: 1250.5, balance: -250.5 },
    { date: '2026-12-03', voucher_no: 'J-1', voucher_type: 'journal', narration: null, debit: 0.001, credit: 0, balance: -0.001 },
  ],
};

describe('ledgerCsv', () => {
  it('writes opening, lines, totals and closing (0 as "Dr", a residue as "0.00", "Dr")', () => {
    const csv = ledgerCsv(STATEMENT, 'Ravi', '2026-04-01', '2026-12-17');
    expect(csv.fileName).toBe('ledger_Ravi_2026-04-01_2026-12-17.csv');
    expect(toCsv(csv.header, csv.rows)).toBe(
      [
        'Date,Voucher,Type,Narration,Debit,Credit,Balance,Dr/Cr',
        '2026-04-01,,,Opening balance,,,0.00,Dr',
        '2026-12-01,S-1,sale,"Bill 1, counter",1000.00,0.00,1000.00,Dr',
        `2026-12-02,R-1,receipt,"'=HYPERLINK(""x"")",0.00,1250.50,250.50,Cr`,
        '2026-12-03,J-1,journal,,0.00,0.00,0.00,Dr',
        ',,,Total,1000.00,1250.50,,',
        '2026-12-17,,,Closing balance,,,250.50,Cr',
      ].join('\r\n'),
    );
  });

  it.each([
    ['A&B / Sons', 'ledger_A_B_Sons_2026-04-01_2026-12-17.csv'],
    ['राम मेडिकल', 'ledger_राम_मेडिकल_2026-04-01_2026-12-17.csv'],
    ['Shree_Ganesh (2)', 'ledger_Shree_Ganesh_2__2026-04-01_2026-12-17.csv'],
  ])('names the file of %s', (name, file) => {
    expect(ledgerFileName(name, '2026-04-01', '2026-12-17')).toBe(file);
  });
});

describe('default period', () => {
  it.each([
    ['2026-04-01', '2026-12-17', '2026-04-01'],
    ['2026-12-17', '2026-12-17', '2026-12-17'],
    ['2027-04-01', '2026-12-17', '2026-12-01'],
    [null, '2026-12-17', '2026-12-01'],
    ['2026-04-01T00:00:00Z', '2026-12-17', '2026-04-01'],
  ])('a year starting %s on %s starts at %s', (start, today, from) => {
    expect(defaultLedgerPeriod(start, today)).toEqual({ from, to: today });
  });
});

describe('ledger tab parameters', () => {
  it.each([
    [{ partyType: 'supplier', partyId: 9, partyName: 'Apex' }, { kind: 'supplier', party: { id: 9, name: 'Apex' } }],
    [{ partyType: 'customer', partyId: '12' }, { kind: 'customer', party: { id: 12, name: '#12' } }],
    [{ accountId: 3, accountName: 'Rent' }, { kind: 'account', party: { id: 3, name: 'Rent' } }],
    [{ partyType: 'customer' }, null],
    [{ partyType: 'doctor', partyId: 4 }, null],
    [{}, null],
  ])('%j chooses %j', (params, choice) => {
    expect(ledgerFromParams(params)).toEqual(choice);
  });

  it.each([
    [{ reference_type: 'App\\Models\\Sale', reference_id: 4 }, { module: 'sales-history', params: { saleId: 4 } }],
    [{ reference_type: 'App\\Models\\Purchase', reference_id: '8' }, { module: 'purchase-history', params: { purchaseId: 8 } }],
    [{ reference_type: 'App\\Models\\Voucher', reference_id: 5 }, null],
    [{ reference_type: 'App\\Models\\Sale', reference_id: null }, null],
  ])('a line from %j opens %j', (line, target) => {
    expect(sourceOf(line)).toEqual(target);
  });
});

describe('row window of long statements', () => {
  it.each([
    [400, 0, 500, { start: 0, end: 400, before: 0, after: 0 }],
    [50_000, 0, 580, { start: 0, end: 101, before: 0, after: (50_000 - 101) * 29 }],
    [50_000, 29 * 1000, 580, { start: 960, end: 1061, before: 960 * 29, after: (50_000 - 1061) * 29 }],
    [50_000, 29 * 49_990, 580, { start: 49_950, end: 50_000, before: 49_950 * 29, after: 0 }],
  ])('%i lines scrolled to %i px', (count, top, height, window) => {
    expect(rowWindow(count, top, height, 29)).toEqual(window);
  });
});

describe('statement pages', () => {
  it.each([
    [0, 0, 100, []],
    [0, 1, 100, [1]],
    [0, 100, 100, [1]],
    [0, 101, 100, [1, 2]],
    [99, 101, 100, [1, 2]],
    [860, 981, 100, [9, 10]],
    [250, 250, 100, []],
    [0, 5, 0, []],
  ])('lines %i to %i at %i a page are on pages %j', (start, end, perPage, pages) => {
    expect(pagesOf(start, end, perPage)).toEqual(pages);
  });

  it('reads the paging members, or takes a whole statement as one page', () => {
    const lines = STATEMENT.lines;
    expect(ledgerPaging({ data: STATEMENT, total: 1000, per_page: 100 })).toEqual({ total: 1000, perPage: 100 });
    expect(ledgerPaging({ data: STATEMENT })).toEqual({ total: lines.length, perPage: lines.length });
    expect(ledgerPaging({ data: STATEMENT, total: 'many', per_page: 0 })).toEqual({ total: lines.length, perPage: lines.length });
    expect(ledgerPaging({ data: { opening: 0, closing: 0, lines: [] } })).toEqual({ total: 0, perPage: 1 });
    expect(ledgerPaging(null)).toEqual({ total: 0, perPage: 1 });
  });

  it("takes the period's sums from the server, else sums the lines", () => {
    expect(statementTotals({ ...STATEMENT, debit: '5000.255', credit: 12 })).toEqual({ debit: 5000.26, credit: 12 });
    expect(statementTotals(STATEMENT)).toEqual({ debit: 1000, credit: 1250.5 });
    expect(statementTotals({ ...STATEMENT, debit: null, credit: 'x' })).toEqual({ debit: 1000, credit: 1250.5 });
  });
});
