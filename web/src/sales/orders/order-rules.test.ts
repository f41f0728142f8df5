import { describe, expect, it } from 'vitest';
import { whatsappNumber } from '../../kit';
import {
  OPEN_STATUSES,
  cancelConfirmText,
  emptyOrderForm,
  estimatedTotal,
  orderActions,
  orderBody,
  orderListParams,
  pressStatus,
  toggleOverdue,
  type OrderStatus,
} from './order-rules';

describe('the order scroll filter', () => {
  it('turns overdue off for pending, keeps it for delivered, and returns to the open statuses', () => {
    const overdue = toggleOverdue({ status: OPEN_STATUSES, overdue: false });
    expect(overdue).toEqual({ status: OPEN_STATUSES, overdue: true });
    expect(pressStatus(overdue, 'pending')).toEqual({ status: 'pending', overdue: false });
    expect(pressStatus(overdue, 'delivered')).toEqual({ status: 'delivered', overdue: true });
    expect(pressStatus({ status: 'arrived', overdue: false }, 'arrived')).toEqual({ status: OPEN_STATUSES, overdue: false });
    expect(orderListParams({ status: '', overdue: false })).toEqual({});
    expect(orderListParams({ status: 'pending', overdue: true })).toEqual({ status: 'pending', overdue: 'true' });
  });
});

describe('the actions of an order', () => {
  const all = () => true;
  it.each<[OrderStatus, string[]]>([
    ['pending', ['print', 'whatsapp', 'edit', 'ordered', 'arrived', 'bill', 'cancel']],
    ['ordered', ['print', 'whatsapp', 'edit', 'arrived', 'bill', 'cancel']],
    ['arrived', ['print', 'whatsapp', 'edit', 'bill', 'cancel']],
    ['delivered', ['print', 'whatsapp']],
    ['cancelled', ['print', 'whatsapp']],
  ])('%s offers %j', (status, actions) => {
    expect(orderActions({ status, customer_phone: '98765 43210' }, all)).toEqual(actions);
  });
  it('needs a phone for WhatsApp, orders.manage for changes and sales.create to bill', () => {
    expect(orderActions({ status: 'pending', customer_phone: '' }, (r) => r === 'orders.manage')).toEqual([
      'print',
      'edit',
      'ordered',
      'arrived',
      'cancel',
    ]);
    expect(orderActions({ status: 'pending', customer_phone: null }, (r) => r === 'sales.view')).toEqual(['print']);
  });
});

describe('what the screen sends', () => {
  it('asks to refund the advance with Indian grouping', () => {
    expect(cancelConfirmText(1000)).toBe('The advance ₹1,000.00 will be refunded (reversed). Continue?');
  });

  it('sends a free-text line with rate null, counted 0, and an edit without advance or order date', () => {
    const form = {
      ...emptyOrderForm(),
      customer_name: 'Meena',
      advance_amount: '100',
      items: [
        { item_id: 4, item_name: 'Amlopin 5', quantity: '2', rate: '12.5', remarks: '' },
        { item_id: null, item_name: 'Imported pen', quantity: 1, rate: '', remarks: '' },
      ],
    };
    expect(estimatedTotal(form.items)).toBe(25);
    const created = orderBody(form, true, '2027-01-15');
    expect(created).toMatchObject({ order_date: '2027-01-15', advance_amount: 100, advance_mode: 'cash', expected_date: null, remarks: null });
    expect(created.items).toEqual([
      { item_id: 4, item_name: 'Amlopin 5', quantity: 2, rate: 12.5, remarks: null },
      { item_id: null, item_name: 'Imported pen', quantity: 1, rate: null, remarks: null },
    ]);
    const edited = orderBody(form, false, '2027-01-15');
    expect(edited).not.toHaveProperty('advance_amount');
    expect(edited).not.toHaveProperty('advance_mode');
    expect(edited).not.toHaveProperty('order_date');
    expect(orderBody({ ...form, advance_amount: '0' }, true, '2027-01-15').advance_amount).toBeNull();
  });

  it.each([
    ['98765 43210', '919876543210'],
    ['98765-43210', '919876543210'],
    ['09876543210', '919876543210'],
    ['+91 98765 43210', '919876543210'],
  ])('WhatsApp number of %s is %s', (phone, number) => {
    expect(whatsappNumber(phone)).toBe(number);
  });
});
