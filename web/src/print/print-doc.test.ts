import { describe, expect, it } from 'vitest';
import type { Sale } from '../core/records/sale';
import { calcSaleTotals } from '../core/sales/totals';
import saleFixture from '../../test/escpos/fixtures/sale-two-rates.json';
import {
  ESTIMATE_EXTRA,
  cartToPrintDoc,
  offlineBillExtra,
  printTimeCopy,
  saleToPrintDoc,
  type PrintCart,
} from './print-doc';
import {
  amountInWords,
  billTitle,
  discountPercent,
  mfgCode,
  mrpSavings,
  mrpTotal,
  numberCaption,
  printDate,
  printDateLong,
  printExpiry,
  printQty,
  printTime,
  qtyPack,
  shopBlock,
  taxLine,
} from './print-helpers';

process.env.TZ = 'Asia/Kolkata';

const baseSale = saleFixture as unknown as Sale;

function sale(overrides: Partial<Sale> = {}): Sale {
  return { ...baseSale, ...overrides };
}

describe('saleToPrintDoc', () => {
  it('reads a stored sale with numbers as text into a print document', () => {
    const doc = saleToPrintDoc(baseSale, 50);
    expect(doc).toMatchObject({
      sale_id: 41,
      print_count: 0,
      title: 'TAX INVOICE',
      banner: null,
      invoice_no: 'INV/2026/000123',
      cashier: 'Asha',
      bill_date: '2026-12-16',
      doctor_reg: 'KMC-4411',
      gross: 217.5,
      cgst: 6.59,
      net: 202,
      change: 50,
      status: 'final',
    });
    expect(doc.lines[0]).toMatchObject({ pack: '10 T', mfr: 'CIPL', hsn: '3004', quantity: 2, taxable: 53.5714 });
    expect(doc.lines[1].mfr).toBe('Sun Pharma');
    expect(doc.payments).toEqual([
      { mode: 'cash', amount: 150, reference: null },
      { mode: 'upi', amount: 52, reference: 'UPI-771' },
    ]);
    expect(doc.gst).toEqual([
      { rate: 5, taxable: 135, cgst: 3.38, sgst: 3.38, igst: 0 },
      { rate: 12, taxable: 53.57, cgst: 3.21, sgst: 3.21, igst: 0 },
    ]);
  });

  it('takes names from the embedded records only when the sale has none of its own', () => {
    const doc = saleToPrintDoc(
      sale({
        customer_name: null,
        customer_phone: undefined,
        doctor_name: null,
        customer: { name: 'Embedded', phone: '123', gstin: '29ABCDE1234F1Z5', address: 'Lane 4' },
      }),
    );
    expect(doc).toMatchObject({
      customer_name: 'Embedded',
      customer_phone: '123',
      customer_gstin: '29ABCDE1234F1Z5',
      customer_address: 'Lane 4',
      doctor_name: 'Dr Meera Nair',
    });
    expect(saleToPrintDoc(sale({ customer: { name: 'Other' } })).customer_name).toBe('Ravi Kumar');
  });

  it('rounds each half of a rate group separately and keeps the stored bill totals', () => {
    const line = { ...baseSale.items[0], gst_rate: 12, taxable_amount: 41.7, tax_amount: 5.005 };
    const doc = saleToPrintDoc(sale({ items: [line, { ...line, id: 9 }], cgst: '5.00', sgst: '5.01' }));
    expect(doc.gst).toEqual([{ rate: 12, taxable: 83.4, cgst: 5.01, sgst: 5.01, igst: 0 }]);
    expect([doc.cgst, doc.sgst]).toEqual([5, 5.01]);
  });

  it('gives inter-state rows when IGST was charged, whatever the flag says', () => {
    const doc = saleToPrintDoc(sale({ is_interstate: false, igst: '13.18', cgst: 0, sgst: 0 }));
    expect(doc.gst.map((r) => [r.rate, r.cgst, r.sgst, r.igst])).toEqual([
      [5, 0, 0, 6.75],
      [12, 0, 0, 6.43],
    ]);
  });

  it.each([
    ['quotation', 'cancelled', 'QUOTATION', 'CANCELLED'],
    ['proforma', 'final', 'PROFORMA INVOICE', null],
    ['invoice', 'final', 'TAX INVOICE', null],
  ])('titles a %s that is %s', (documentType, status, title, banner) => {
    const doc = saleToPrintDoc(sale({ document_type: documentType, status }));
    expect([doc.title, doc.banner]).toEqual([title, banner]);
  });

  it('prints the printed date over the booking date when one is set', () => {
    expect(saleToPrintDoc(sale({ print_date: '2026-12-20' })).bill_date).toBe('2026-12-20');
    expect(saleToPrintDoc(sale({ print_date: '' })).bill_date).toBe('2026-12-16');
  });

  it('survives a sale without lines or payments', () => {
    const doc = saleToPrintDoc(sale({ items: undefined as unknown as Sale['items'], payments: undefined as unknown as Sale['payments'] }));
    expect([doc.lines, doc.payments, doc.gst]).toEqual([[], [], []]);
  });
});

describe('printTimeCopy', () => {
  const cancelled = saleToPrintDoc(sale({ document_type: 'quotation', status: 'cancelled' }));
  const plain = saleToPrintDoc(baseSale);

  it.each([
    [cancelled, 'duplicate', 'CANCELLED · DUPLICATE'],
    [cancelled, 'original', 'CANCELLED'],
    [plain, 'duplicate', 'DUPLICATE COPY'],
    [plain, 'original', null],
  ] as const)('marks the banner of a copy (%#)', (doc, copy, banner) => {
    expect(printTimeCopy(doc, {}, 'gst', copy).banner).toBe(banner);
  });

  it.each([
    [{}, 'gst', true],
    [{ gst_billing: 'gst' }, 'normal', false],
    [{ gst_billing: 'non_gst' }, 'gst', false],
    [null, 'gst', true],
  ] as const)('sets gst_bill from the company setting and the kind (%#)', (settings, kind, expected) => {
    const copy = printTimeCopy(plain, settings, kind, 'original');
    expect(copy.gst_bill).toBe(expected);
    expect(plain.gst_bill).toBeUndefined();
  });
});

describe('cartToPrintDoc', () => {
  const cart: PrintCart = {
    bill_date: '2026-12-17',
    customer_name: 'Walk-in',
    customer_phone: '',
    doctor_name: '',
    lines: [
      { name: 'Amoxy 250', pack_size: '10 C', manufacturer: 'ALKM', batch_no: 'A1', expiry: '2027-03-31', quantity: 2, mrp: 60, rate: '55', discount_percent: 0, gst_rate: 12 },
      { name: 'Cough Syrup', quantity: '1', mrp: 95, rate: 90, discount_percent: 10, gst_rate: 18 },
    ],
  };

  it('spreads the bill discount over the lines and prints intra-state halves', () => {
    const totals = calcSaleTotals(cart.lines, 10);
    const doc = cartToPrintDoc(cart, totals, ESTIMATE_EXTRA);
    expect(doc).toMatchObject({
      title: 'ESTIMATE',
      banner: 'ESTIMATE - not a tax invoice',
      invoice_no: 'ESTIMATE',
      customer_phone: null,
      doctor_name: null,
      igst: 0,
      net: totals.grandTotal,
      paid: 0,
      balance: totals.grandTotal,
      payments: [],
    });
    expect(doc.sale_id).toBeUndefined();
    expect(doc.lines.map((l) => [l.amount, l.taxable, l.tax, l.hsn])).toEqual([
      [110, 93.07, 11.17, null],
      [81, 65.05, 11.71, null],
    ]);
    expect(doc.gst).toEqual([
      { rate: 12, taxable: 93.07, cgst: 5.59, sgst: 5.59, igst: 0 },
      { rate: 18, taxable: 65.05, cgst: 5.86, sgst: 5.86, igst: 0 },
    ]);
    expect([doc.cgst, doc.sgst]).toEqual([11.44, 11.44]);
  });

  it('gives every line a zero share when the lines sum to 0', () => {
    const free: PrintCart = { ...cart, lines: cart.lines.map((l) => ({ ...l, rate: 0 })) };
    const doc = cartToPrintDoc(free, calcSaleTotals(free.lines, 0), ESTIMATE_EXTRA);
    for (const line of doc.lines) expect([line.amount, line.taxable, line.tax]).toEqual([0, 0, 0]);
    expect(JSON.stringify(doc)).not.toContain('NaN');
  });

  it('prints an offline bill with its tenders, change and provisional number', () => {
    const totals = calcSaleTotals(cart.lines, 0);
    const extra = offlineBillExtra('1b2c3d4e-aaaa-bbbb', [{ mode: 'cash', amount: '200', reference: null }], 9);
    const doc = cartToPrintDoc(cart, totals, extra);
    expect(doc).toMatchObject({
      title: 'TAX INVOICE',
      banner: 'OFFLINE BILL - provisional',
      invoice_no: 'OFFLINE-1b2c3d4e',
      paid: 200,
      balance: 0,
      change: 9,
    });
  });
});

describe('shopBlock and numberCaption', () => {
  it('builds the header from company and branch', () => {
    const shop = shopBlock(
      { name: 'City Care', address: 'MG Road', city: 'Pune', state: 'Maharashtra', pincode: '411001', phone: '1', gstin: '27AAA', drug_licence_no: ' DL-1 ', drug_licence_no_2: 'DL-2', email: 'a@b.in', fssai_no: 'F1' },
      { id: 1, name: 'Main', address: '12 Station Rd, PUNE', phone: '2', drug_licence_no: 'DL-1' },
      { phones: '111, 222\n333,,' },
    );
    expect(shop).toEqual({
      name: 'City Care',
      address: '12 Station Rd, PUNE, Maharashtra, 411001',
      phone: '2',
      phones: ['111', '222', '333'],
      email: 'a@b.in',
      gstin: '27AAA',
      dl: ['DL-1', 'DL-2'],
      fssai: 'F1',
    });
  });

  it('falls back to the company and to the product name', () => {
    expect(shopBlock({ name: 'X', address: 'Only here' }, null, null)).toMatchObject({ address: 'Only here', phone: null, phones: [], dl: [] });
    expect(shopBlock(null, null, null).name).toBe('Quillmere');
  });

  it.each([
    [{ number_label: 'cash_memo' }, null, 'Invoice No', 'INV/2026/000123'],
    [{ number_label: 'cash_memo' }, 'CM-9', 'Cash Memo', 'CM-9'],
    [{ number_label: 'bill_no' }, 'B-9', 'Bill No', 'B-9'],
    [{ number_label: 'invoice_no' }, 'B-9', 'Invoice No', 'INV/2026/000123'],
  ])('captions the number (%#)', (format, billNo, caption, value) => {
    expect(numberCaption({ ...saleToPrintDoc(baseSale), bill_no: billNo }, format)).toEqual({ caption, value });
  });
});

describe('figures of a document', () => {
  const doc = saleToPrintDoc(baseSale);

  it('writes the tax line and titles', () => {
    const taxed = { ...doc, gst: [{ rate: 5, taxable: 1683.62, cgst: 42.1, sgst: 42.1, igst: 0 }, { rate: 0, taxable: 0, cgst: 0, sgst: 0, igst: 0 }, { rate: 18, taxable: 100, cgst: 0, sgst: 0, igst: 18 }] };
    expect(taxLine(taxed)).toBe('Txbl 1,683.62,2.50% SGST 42.10,2.50% CGST 42.10, Txbl 100.00,18.00% IGST 18.00');
    expect(billTitle(doc)).toBe('');
    expect(billTitle({ ...doc, title: 'PROFORMA INVOICE' })).toBe('Proforma Invoice');
    expect(billTitle({ ...doc, title: 'ESTIMATE' })).toBe('Estimate');
  });

  it('works out discount percentage, MRP total and savings', () => {
    expect(discountPercent(doc)).toBe(7.24);
    expect(discountPercent({ ...doc, gross: 0 })).toBe(0);
    expect(mrpTotal(doc)).toBe(229);
    expect(mrpSavings(doc)).toBe(27);
    expect(mrpSavings({ ...doc, net: 500 })).toBe(0);
  });

  it.each([
    [5491, 'Rupees Five Thousand Four Hundred Ninety One Only'],
    [12.5, 'Rupees Twelve and Fifty Paise Only'],
    [0, 'Rupees Zero Only'],
    [-3, 'Minus Rupees Three Only'],
    [100000, 'Rupees One Lakh Only'],
    [10000000.05, 'Rupees One Crore and Five Paise Only'],
    ['1234567.89', 'Rupees Twelve Lakh Thirty Four Thousand Five Hundred Sixty Seven and Eighty Nine Paise Only'],
    [15_000_000_000, 'Rupees Fifteen Hundred Crore Only'],
    [0.999, 'Rupees One Only'],
  ])('spells %s', (amount, words) => {
    expect(amountInWords(amount)).toBe(words);
  });

  it.each([
    [printDate('2026-12-05'), '05/12/26'],
    [printDate('tomorrow'), 'tomorrow'],
    [printDateLong('2026-12-05T10:00:00Z'), '05/12/2026'],
    [printTime('2026-12-16T10:05:00Z'), '15:35'],
    [printTime(''), ''],
    [printExpiry('2026-11-30'), '11/26'],
    [printExpiry(null), ''],
    [printExpiry('11/26'), '11/26'],
    [printQty(2.499), '2.5'],
    [printQty(3), '3'],
    [printQty(0.25), '0.25'],
    [qtyPack(2, '10 T'), '2 x 10T'],
    [qtyPack(1.5, null), '1.5'],
    [mfgCode('Dr. Reddy’s'), 'DRRE'],
    [mfgCode(null), ''],
  ])('short form %# is %s', (actual, expected) => {
    expect(actual).toBe(expected);
  });
});
