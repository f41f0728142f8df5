import { describe, expect, it } from 'vitest';
import { DENOMINATIONS } from '../../core/records';
import {
  countedTotal,
  filterBills,
  filterCounts,
  footerOf,
  idByName,
  shiftCloseBody,
  shiftDenominations,
  shiftDifference,
  shiftOnView,
  shiftOptions,
  wholeCount,
  type Shift,
  type ShiftBill,
} from './cash-scroll';

function bill(id: number, over: Partial<ShiftBill>): ShiftBill {
  return {
    id,
    bill_no: `B${id}`,
    amount: 100,
    mode: 'Cash',
    modes: ['cash'],
    digital_mode: null,
    user_name: 'Chetan',
    time: '10:00',
    patient_name: null,
    doctor_name: null,
    cd_percent: 0,
    home_delivery: false,
    delivery_man: null,
    margin: null,
    status: 'final',
    returned: 0,
    ...over,
  };
}

const BILLS = [
  bill(1, { amount: 500 }),
  bill(2, { amount: 500, modes: ['cash', 'upi'], mode: 'Cash+UPI' }),
  bill(3, { amount: 250, digital_mode: 'PhonePe' }),
  bill(4, { amount: 900, status: 'cancelled' }),
  bill(5, { amount: 300, modes: ['credit'], home_delivery: true, cd_percent: '2.5', returned: '40.00' }),
];

describe('quick filters of a shift', () => {
  it.each<[string, number[]]>([
    ['all', [1, 2, 3, 4, 5]],
    ['cash', [1, 2, 3, 4]],
    ['credit', [5]],
    ['digital', [2, 3]],
    ['home', [5]],
    ['returns', [5]],
    ['disc', [5]],
    ['cancelled', [4]],
  ])('%s passes %j, and its count says so', (key, ids) => {
    expect(filterBills(BILLS, key as never).map((b) => b.id)).toEqual(ids);
    expect(filterCounts(BILLS)[key as never]).toBe(ids.length);
  });

  it('a bill without modes passes only ALL BILLS', () => {
    const odd = { ...bill(9, {}), modes: null as unknown as string[] };
    expect(filterCounts([odd])).toMatchObject({ all: 1, cash: 0, digital: 0 });
  });

  it('the footer counts a cancelled bill but not its amount', () => {
    expect(footerOf(BILLS)).toEqual({ count: 5, amount: 1550 });
  });
});

describe('counting the drawer', () => {
  it.each<[unknown, number]>([
    ['2.7', 2],
    ['-3', 0],
    ['', 0],
    ['x', 0],
    ['490', 490],
  ])('count %j is read as %d', (typed, n) => {
    expect(wholeCount(typed)).toBe(n);
  });

  it('5,000 expected against 2×2000, 1×500, 490×1 is 4,990.00 and -10.00 in red', () => {
    const counted = countedTotal(DENOMINATIONS, { '2000': '2', '500': '1', '1': '490' });
    expect(counted).toBe(4990);
    expect(shiftDifference(counted, '5000.00')).toEqual({ value: -10, red: true });
  });

  it.each<[number, boolean]>([
    [0.5, false],
    [-0.5, false],
    [0.51, true],
    [-0.51, true],
    [0.504, false],
  ])('a difference of %d is red: %s', (diff, red) => {
    expect(shiftDifference(1000 + diff, 1000).red).toBe(red);
  });

  it('the count and the request use the same whole counts; an emptied box sends 0', () => {
    const counts = { '500': '2.7', '100': '-3', '50': '' };
    expect(countedTotal([500, 100, 50], counts)).toBe(1000);
    expect(shiftCloseBody(counts, '  ')).toEqual({ denominations: { '500': 2, '100': 0, '50': 0 }, notes: null });
    expect(shiftCloseBody({}, 'late').notes).toBe('late');
  });

  it.each<[unknown, number[]]>([
    [[], [...DENOMINATIONS]],
    [undefined, [...DENOMINATIONS]],
    [[500, 100, 10], [500, 100, 10]],
  ])('the server list %j offers %j', (list, values) => {
    expect(shiftDenominations(list)).toEqual(values);
  });
});

describe('the shift on view', () => {
  const open: Shift = {
    id: 7,
    shift_no: 3,
    business_date: '2027-01-15',
    counter_name: null,
    status: 'open',
    opened_at: '2027-01-15T04:00:00Z',
    closed_at: null,
    opening_cash: 1000,
    counted_cash: null,
    difference: null,
  };
  const earlier: Shift = { ...open, id: 5, shift_no: 2, counter_name: 'A', status: 'closed', closed_at: 'x' };
  const answer = { current: open, recent: [open, earlier], denominations: [] };

  it('lists the open shift first and each other shift once', () => {
    expect(shiftOptions(answer)).toEqual([
      { value: '', label: 'Current - #3 (open)' },
      { value: '5', label: '#2 2027-01-15 A (closed)' },
    ]);
    expect(shiftOptions({ current: null, recent: [{ ...earlier, counter_name: null }], denominations: [] })).toEqual([
      { value: '5', label: '#2 2027-01-15  (closed)' },
    ]);
  });

  it('is the chosen shift, else the open one, else none', () => {
    expect(shiftOnView(answer, null)?.id).toBe(7);
    expect(shiftOnView(answer, 5)?.id).toBe(5);
    expect(shiftOnView({ current: null, recent: [], denominations: [] }, null)).toBeNull();
    expect(shiftOnView(undefined, null)).toBeNull();
  });
});

it('marks preselect by name, none when no name matches', () => {
  const men = [
    { id: 4, name: 'Raju' },
    { id: 6, name: 'Sonu' },
  ];
  expect(idByName(men, 'Sonu')).toBe(6);
  expect(idByName(men, 'Nobody')).toBeNull();
  expect(idByName(men, null)).toBeNull();
});
