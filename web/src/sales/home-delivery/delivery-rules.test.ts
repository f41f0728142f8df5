import { describe, expect, it } from 'vitest';
import { collectionStart, deliveryActions, reportColumns, reportRows, statusWord } from './delivery-rules';

describe('home delivery', () => {
  it('reads a report answer as a list or as {rows} alike, and an empty one as no columns', () => {
    const row = { delivery_man: 'Ramesh', bills: 2, net_amount: 800, collected_amount: 550, balance_amount: 250, extra: null, nested: {} };
    const fromList = reportColumns(reportRows([row]));
    const fromObject = reportColumns(reportRows({ rows: [row] }));
    expect(fromObject.map((c) => c.key)).toEqual(fromList.map((c) => c.key));
    expect(fromList.map((c) => [c.label, c.type ?? ''])).toEqual([
      ['delivery man', ''],
      ['bills', ''],
      ['net amount', 'money'],
      ['collected amount', 'money'],
      ['balance amount', 'money'],
    ]);
    expect(reportColumns(reportRows([]))).toEqual([]);
    expect(reportColumns(reportRows({ rows: [] }))).toEqual([]);
    expect(reportRows(null)).toEqual([]);
  });

  it('starts a collection at the unpaid part, or at the net of a paid bill', () => {
    expect(collectionStart({ net_amount: 400, balance_amount: 150 })).toBe('150');
    expect(collectionStart({ net_amount: 400, balance_amount: 0 })).toBe('400');
    expect(collectionStart({ net_amount: 400, balance_amount: null })).toBe('400');
  });

  it('offers only Collect once delivered, nothing when returned or without orders.manage', () => {
    expect(deliveryActions('sent', true)).toEqual(['collect', 'delivered', 'returned']);
    expect(deliveryActions('delivered', true)).toEqual(['collect']);
    expect(deliveryActions('returned', true)).toEqual([]);
    expect(deliveryActions('sent', false)).toEqual([]);
    expect(statusWord('sent')).toBe('Out for delivery');
  });
});
