// Receipts used by the byte tests and rendered to PNG by the viewer's test: each a print
// document, a shop header, printer settings and receipt options.
import type { Sale } from '../../src/core/records/sale';
import { calcSaleTotals } from '../../src/core/sales/totals';
import {
  ESTIMATE_EXTRA,
  cartToPrintDoc,
  resolvePrinterSettings,
  saleToPrintDoc,
  type PrintDoc,
  type PrinterSettings,
  type ReceiptOptions,
  type ShopBlock,
} from '../../src/print';
import saleJson from './fixtures/sale-two-rates.json';

export interface ReceiptCase {
  name: string;
  doc: PrintDoc;
  shop: ShopBlock;
  printer: PrinterSettings;
  options: ReceiptOptions;
}

export const fixtureSale = saleJson as unknown as Sale & { change?: number };

export const SHOP: ShopBlock = {
  name: 'Quill Care Pharmacy & Surgicals',
  address: '12 Station Road, Near Bus Stand, Pune, Maharashtra, 411001',
  phone: '020 2555 0101',
  phones: [],
  email: null,
  gstin: '27AAPCQ1234F1Z5',
  dl: ['MH-PZ1-12345', 'MH-PZ1-12346'],
  fssai: null,
};

export function printerFor(printers: Record<string, unknown>): PrinterSettings {
  return resolvePrinterSettings({ printers });
}

/** A bill whose names try to smuggle printer commands in. */
export function hostileDoc(): PrintDoc {
  const doc = saleToPrintDoc(fixtureSale, 0);
  doc.customer_name = 'Ravi\u001Bp\u0000\u0019\u00FA';
  doc.doctor_name = 'Dr\u001DV\u0000 Who\tTab';
  doc.lines = doc.lines.map((line, i) =>
    i === 0 ? { ...line, name: 'PARA\u001Bp\u0000\u0019\u00FA', batch_no: 'B\u001D!\u0011' } : { ...line, name: 'दवा ₹ café 😀' },
  );
  doc.payments = [{ mode: 'upi\r\n', amount: 202, reference: null }];
  return doc;
}

export function estimateDoc(): PrintDoc {
  const cart = {
    bill_date: '2026-12-17',
    customer_name: 'Walk-in',
    lines: fixtureSale.items.map((item) => ({
      name: item.item_name,
      pack_size: item.item?.pack_size,
      batch_no: item.batch_no,
      expiry: item.expiry_date,
      quantity: item.quantity,
      mrp: item.mrp,
      rate: item.rate,
      discount_percent: item.discount_percent,
      gst_rate: item.gst_rate,
    })),
  };
  return cartToPrintDoc(cart, calcSaleTotals(cart.lines, 5), ESTIMATE_EXTRA);
}

export function receiptCases(): ReceiptCase[] {
  const sale = saleToPrintDoc(fixtureSale, fixtureSale.change);
  return [
    { name: 'sale-80mm', doc: sale, shop: SHOP, printer: printerFor({ mode: 'network', paper: 80 }), options: { kick: true } },
    { name: 'sale-58mm', doc: sale, shop: SHOP, printer: printerFor({ mode: 'network', paper: '58', cut: 'full' }), options: { kick: true } },
    { name: 'bill-of-supply-58mm', doc: { ...sale, gst_bill: false }, shop: SHOP, printer: printerFor({ paper: 58, print_qr: false }), options: {} },
    { name: 'estimate-80mm', doc: estimateDoc(), shop: SHOP, printer: printerFor({ paper: 80 }), options: {} },
    { name: 'hostile-58mm', doc: hostileDoc(), shop: { ...SHOP, name: 'Shop\u001Bp\u0001\u0019\u00FA' }, printer: printerFor({ paper: 58 }), options: {} },
  ];
}
