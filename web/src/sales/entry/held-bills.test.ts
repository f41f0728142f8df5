import { describe, expect, it } from 'vitest';
import { initialBill } from './bill';
import { counterButtons, counterLabel, holdLabel, restoreHeldBill, type HeldBill } from './held-bills';

describe('counterLabel', () => {
  it.each([
    ['Walk in 03:05 pm', 'Walk in'],
    ['Walk in\u202f03:05\u202fpm', 'Walk in'],
    ['Walk in 03:05\u202fpm', 'Walk in'],
    ['Shop 12:00 Stores 01:15 pm', 'Shop'],
    ['10:30 am', 'Bill'],
    ['', 'Bill'],
    [null, 'Bill'],
    ['Ravi Kumar', 'Ravi Kumar'],
    ['Flat 12:3 Road 9:45 am', 'Flat 12:3 Road'],
  ])('%j → %j', (label, shown) => expect(counterLabel(label)).toBe(shown));

  it('reads the label made at 15:05 IST back without its time, whatever blank ICU puts before pm', () => {
    const label = holdLabel('  ', new Date('2027-01-15T09:35:00Z'), 'Asia/Kolkata');
    expect(label).toMatch(/^Walk in 03:05[\s\u202f]pm$/iu);
    expect(counterLabel(label)).toBe('Walk in');
  });
});

describe('counterButtons', () => {
  it('shows ten of eleven held bills and "+1 more"', () => {
    const list: HeldBill[] = Array.from({ length: 11 }, (_, i) => ({ id: i + 1, label: `Walk in 0${i % 9}:05 pm`, amount: 1234.5 }));
    const { buttons, more } = counterButtons(list);
    expect(buttons).toHaveLength(10);
    expect(more).toBe(1);
    expect(buttons[0].text).toBe('1 · Walk in · ₹ 1,234.50');
    expect(buttons[0].title).toBe('Walk in 00:05 pm');
    expect(counterButtons([]).more).toBe(0);
  });
});

describe('restoreHeldBill', () => {
  const today = '2027-01-15';
  const yesterday = '2027-01-14';
  const initial = initialBill(today);
  const line = { item_id: 5, name: 'Testcillin', quantity: 2, rate: 56, batch_id: 9 };

  it.each([['a list', []], ['text', '{}'], ['null', null], ['lines not a list', { lines: {} }], ['no lines', { customer_name: 'A' }]])(
    'refuses %s',
    (_name, payload) => expect(restoreHeldBill(payload, initial, { today, flagshipEnabled: false })).toBeNull(),
  );

  it('keeps keys and the client uuid, makes missing keys, drops the prescription address and is unsaved', () => {
    const bill = restoreHeldBill(
      {
        lines: [{ ...line, key: 'lk1' }, line, 'junk'],
        client_uuid: 'c0ffee00-0000-4000-8000-000000000001',
        saved: true,
        order_id: 4,
        customer_name: 'Ravi',
        prescription: { id: 3, name: 'rx.png', isImage: true, url: 'blob:local' },
      },
      initial,
      { today, flagshipEnabled: false },
    );
    expect(bill).not.toBeNull();
    expect(bill?.lines.map((l) => l.key)[0]).toBe('lk1');
    expect(bill?.lines).toHaveLength(2);
    expect(bill?.lines[1].key).toMatch(/^l/);
    expect(bill?.client_uuid).toBe('c0ffee00-0000-4000-8000-000000000001');
    expect(bill?.saved).toBe(false);
    expect(bill?.order_id).toBeNull();
    expect(bill?.customer_name).toBe('Ravi');
    expect(bill?.prescription).toEqual({ id: 3, name: 'rx.png', isImage: true, url: null });
    expect(bill?.document_type).toBe('invoice');
  });

  it.each([
    ['an invoice held yesterday is dated today', 'invoice', false, today],
    ['a quotation keeps its date', 'quotation', false, yesterday],
    ['a proforma keeps its date', 'proforma', false, yesterday],
    ['an invoice keeps its date while flagship bills are on', 'invoice', true, yesterday],
    ['a flagship bill keeps its date', 'flagship', true, yesterday],
  ])('%s', (_name, documentType, flagshipEnabled, date) => {
    const bill = restoreHeldBill({ lines: [line], document_type: documentType, bill_date: yesterday }, initial, { today, flagshipEnabled });
    expect(bill?.bill_date).toBe(date);
  });
});
