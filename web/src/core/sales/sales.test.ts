import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient, isNetworkError } from '../http';
import {
  buildSaleInput,
  DOCUMENT_TYPE_LABELS,
  DOCUMENT_TYPES,
  fetchAlternatives,
  PAYMENT_MODES,
  postSale,
  SALE_TYPES,
  type SaleInputParts,
} from './sales';

const KEY_ORDER = [
  'client_uuid',
  'sale_type',
  'document_type',
  'bill_date',
  'customer_id',
  'customer_name',
  'customer_phone',
  'doctor_id',
  'doctor_name',
  'patient_id',
  'items',
  'bill_discount',
  'redeem_points',
  'payments',
  'notes',
  'prescription_id',
];

function parts(overrides: Partial<SaleInputParts> = {}): SaleInputParts {
  return {
    header: { client_uuid: 'c0ffee00-0000-4000-8000-000000000001', bill_date: '2026-12-15' },
    lines: [{ item_id: 4, batch_id: 9, quantity: '2', rate: '56', discount_percent: '10' }],
    totals: { billDiscount: 0 },
    payments: [{ mode: 'cash', amount: 100.8, reference: null }],
    ...overrides,
  };
}

describe('buildSaleInput', () => {
  it('serialises the members in the documented order, points included', () => {
    const body = buildSaleInput(parts({ redeemed: { points: 20, value: 20 }, totals: { billDiscount: 30 } }));
    expect(Object.keys(JSON.parse(JSON.stringify(body)))).toEqual(KEY_ORDER);
    expect(body).toMatchObject({ bill_discount: 10, redeem_points: 20 });
  });

  it('fills the defaults of a bare cash bill and leaves the points out', () => {
    const body = buildSaleInput(
      parts({
        header: {
          client_uuid: 'u-1',
          bill_date: '2026-12-15',
          customer_name: '   ',
          customer_phone: '',
          doctor_name: null,
          notes: ' \n ',
        },
        lines: [{ item_id: 4, quantity: '1', rate: '105' }],
      }),
    );
    expect(body).toEqual({
      client_uuid: 'u-1',
      sale_type: 'retail',
      document_type: 'invoice',
      bill_date: '2026-12-15',
      customer_id: null,
      customer_name: 'Walk in',
      customer_phone: null,
      doctor_id: null,
      doctor_name: null,
      patient_id: null,
      items: [{ item_id: 4, batch_id: null, quantity: 1, free_qty: 0, rate: 105, discount_percent: 0 }],
      bill_discount: 0,
      payments: [{ mode: 'cash', amount: 100.8, reference: null }],
      notes: null,
      prescription_id: null,
    });
    expect('redeem_points' in body).toBe(false);
  });

  it('trims what was typed and keeps the chosen records', () => {
    const body = buildSaleInput(
      parts({
        header: {
          client_uuid: 'u-2',
          sale_type: 'wholesale',
          document_type: 'quotation',
          bill_date: '2026-12-01',
          customer_id: 12,
          customer_name: '  Asha Rao ',
          customer_phone: ' 98450 12345 ',
          doctor_id: 3,
          doctor_name: ' Dr. Iyer ',
          notes: ' deliver by 6 ',
          prescription_id: 44,
        },
      }),
    );
    expect(body).toMatchObject({
      sale_type: 'wholesale',
      document_type: 'quotation',
      customer_id: 12,
      customer_name: 'Asha Rao',
      customer_phone: '98450 12345',
      doctor_id: 3,
      doctor_name: 'Dr. Iyer',
      notes: 'deliver by 6',
      prescription_id: 44,
    });
  });

  it.each([
    ['points worth less than the discount', 50, { points: 20, value: 20 }, 30],
    ['points worth more than the discount', 10, { points: 20, value: 20 }, 0],
    ['a discount with paise', 12.345, null, 12.35],
    ['no points redeemed', 25, { points: 0, value: 0 }, 25],
  ])('bill discount with %s', (_name, billDiscount, redeemed, expected) => {
    expect(buildSaleInput(parts({ totals: { billDiscount }, redeemed })).bill_discount).toBe(expected);
  });

  describe('default bill date', () => {
    const zone = process.env.TZ;
    beforeEach(() => {
      process.env.TZ = 'Asia/Kolkata';
      vi.useFakeTimers();
    });
    afterEach(() => {
      vi.useRealTimers();
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    });

    it("is the device's local date just after midnight, not the UTC date", () => {
      // 00:30 on 15 December in India is still 14 December in UTC.
      vi.setSystemTime(new Date('2026-12-14T19:00:00Z'));
      expect(new Date().getHours()).toBe(0);
      const body = buildSaleInput(parts({ header: { client_uuid: 'u-3' } }));
      expect(body.bill_date).toBe('2026-12-15');
    });
  });
});

describe('vocabularies', () => {
  it('are in the order the screens offer them', () => {
    expect(SALE_TYPES).toEqual(['retail', 'wholesale', 'credit', 'counter', 'institutional', 'hospital']);
    expect(DOCUMENT_TYPES.map((t) => DOCUMENT_TYPE_LABELS[t])).toEqual([
      'Invoice',
      'Quotation',
      'Proforma',
      'Flagship bill (not counted)',
    ]);
    expect(PAYMENT_MODES.map((m) => `${m.value}:${m.label}`)).toEqual([
      'cash:Cash',
      'upi:UPI',
      'card:Card',
      'credit:Credit',
      'bank:Bank',
      'cheque:Cheque',
      'wallet:Wallet',
    ]);
  });
});

type Config = { url?: string; method?: string; data?: unknown };
type Reply = { status: number; data: unknown } | 'no-answer';

describe('requests', () => {
  const seen: Config[] = [];
  let reply: Reply;
  const original = apiClient.defaults.adapter;

  beforeEach(() => {
    seen.length = 0;
    apiClient.defaults.adapter = (config) => {
      seen.push(config);
      if (reply === 'no-answer') {
        return Promise.reject(Object.assign(new Error('Network Error'), { isAxiosError: true, config }));
      }
      const response = { data: reply.data, status: reply.status, statusText: '', headers: {}, config };
      if (reply.status >= 400) {
        return Promise.reject(Object.assign(new Error('failed'), { isAxiosError: true, config, response }));
      }
      return Promise.resolve(response);
    };
  });
  afterEach(() => {
    apiClient.defaults.adapter = original;
  });

  it('postSale sends the body and resolves with the whole answer', async () => {
    reply = { status: 200, data: { data: { id: 7, invoice_no: 'INV-7' }, duplicate: true } };
    const body = buildSaleInput(parts());
    await expect(postSale(body)).resolves.toEqual({ data: { id: 7, invoice_no: 'INV-7' }, duplicate: true });
    expect(seen[0]).toMatchObject({ url: '/sales', method: 'post' });
    expect(JSON.parse(String(seen[0].data))).toEqual(body);
  });

  it.each<[string, Reply, boolean]>([
    ['a validation answer', { status: 422, data: { message: 'Invalid', errors: { 'items.0.quantity': ['Too many'] } } }, false],
    ['no answer at all', 'no-answer', true],
  ])('postSale passes %s on unchanged', async (_name, failure, network) => {
    reply = failure;
    const error = await postSale(buildSaleInput(parts())).catch((e: unknown) => e);
    expect(isNetworkError(error)).toBe(network);
    if (!network) expect((error as { response: { status: number } }).response.status).toBe(422);
  });

  it('fetchAlternatives reads the substitutes of an item', async () => {
    reply = { status: 200, data: { data: [{ id: 5, name: 'Paracip 500', same_strength: true }] } };
    await expect(fetchAlternatives(4)).resolves.toEqual([{ id: 5, name: 'Paracip 500', same_strength: true }]);
    expect(seen[0]).toMatchObject({ url: '/items/4/alternatives', method: 'get' });
  });

  it('fetchAlternatives sends nothing for an id that is no id', async () => {
    await expect(fetchAlternatives(Number.NaN)).rejects.toThrow('Not an item id');
    expect(seen).toHaveLength(0);
  });
});
