// Amounts that round to zero are +0 everywhere the page shows, prints or sends money: no
// "-0.00" on screen, in print or in words, whether the -0 comes from the page's own
// arithmetic (rate 1.005 at GST 0 rounds off by -0.005) or from a stored sale.
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { formatNumber, round2 } from '../core/money';
import type { Sale } from '../core/records/sale';
import { buildSaleInput } from '../core/sales/sales';
import { calcSaleTotals } from '../core/sales/totals';
import { formatCompact, formatMoney } from '../kit/format/format';
import { Money } from '../kit/format/Money';
import { printerFor, fixtureSale, SHOP } from '../../test/escpos/receipts';
import { decodeEscPos } from '../../test/escpos/decoder';
import { BILL_FORMAT_DEFAULTS } from './bill-format';
import { buildEscPosReceipt } from './escpos';
import { ESTIMATE_EXTRA, cartToPrintDoc, saleToPrintDoc, type PrintDoc } from './print-doc';
import { amountInWords } from './print-helpers';
import { fieldValue } from './print-template';
import { A4Invoice, HtmlReceipt } from './ReceiptInvoice';

const RECEIPT_SHOP = { name: 'Demo Pharmacy', address: '', phone: null, gstin: null, dl: null, footer: '' };

describe('figures that round to zero', () => {
  it.each<[string, () => unknown, unknown]>([
    ['round2(-0)', () => round2(-0), 0],
    ['round2(-0.004)', () => round2(-0.004), 0],
    ['round2(-0.005), an exact half going up', () => round2(-0.005), 0],
    ['round2(1 - 1.005)', () => round2(1 - 1.005), 0],
    ['formatNumber(-0)', () => formatNumber(-0), '0.00'],
    ['formatNumber(-0.001)', () => formatNumber(-0.001), '0.00'],
    ['formatNumber("-0.00"), as a server sends it', () => formatNumber('-0.00'), '0.00'],
    ['formatNumber(-0.006) stays negative', () => formatNumber(-0.006), '-0.01'],
    ['formatMoney(-0.001)', () => formatMoney(-0.001), '₹ 0.00'],
    ['formatMoney(-0.01) stays negative', () => formatMoney(-0.01), '-₹ 0.01'],
    ['formatCompact(-0.001)', () => formatCompact(-0.001), '0'],
    ['amountInWords(-0.001)', () => amountInWords(-0.001), 'Rupees Zero Only'],
    ['amountInWords(-0.5)', () => amountInWords(-0.5), 'Minus Rupees Zero and Fifty Paise Only'],
  ])('%s', (_name, run, expected) => {
    // toBe tells +0 from -0 (Object.is).
    expect(run()).toBe(expected);
  });

  it('Money draws -0.001 as a plain 0.00, not in red', () => {
    const { container } = render(<Money value={-0.001} symbol />);
    expect(container.textContent).toBe('₹ 0.00');
    expect(container.querySelector('.neg')).toBeNull();
  });

  it('a bill of rate 1.005 at GST 0 rounds off by +0 on screen, in print and on the wire', () => {
    const line = { name: 'Odd Rate Syrup', quantity: 1, mrp: 1.005, rate: 1.005, discount_percent: 0, gst_rate: 0 };
    const totals = calcSaleTotals([line]);
    expect(totals.grandTotal).toBe(1);
    expect(totals.roundOff).toBe(0);
    expect(totals.beforeRound).toBe(1.01);

    const doc = cartToPrintDoc({ bill_date: '2026-12-17', lines: [line] }, totals, ESTIMATE_EXTRA);
    expect(doc.round_off).toBe(0);
    const body = buildSaleInput({
      header: { client_uuid: 'a', bill_date: '2026-12-17' },
      lines: [{ item_id: 1, batch_id: 2, ...line }],
      totals,
      payments: [{ mode: 'cash', amount: 1, reference: null }],
    } as Parameters<typeof buildSaleInput>[0]);
    expect(JSON.stringify(body)).not.toMatch(/-0(\.0+)?\b/);
  });

  // A sale the server stored with "round_off": -0.0 and an unrounded refund share.
  const stored = saleToPrintDoc({ ...(fixtureSale as Sale), round_off: '-0.00', balance_amount: '-0.001' } as unknown as Sale);

  it.each<[string, (doc: PrintDoc) => string]>([
    ['the receipt of the print dialog', (doc) => render(<HtmlReceipt doc={doc} shop={RECEIPT_SHOP} width={80} />).container.textContent ?? ''],
    ['the A4 invoice', (doc) => render(<A4Invoice doc={doc} shop={RECEIPT_SHOP} size="a4" />).container.textContent ?? ''],
    ['the thermal receipt', (doc) => decodeEscPos(buildEscPosReceipt(doc, SHOP, printerFor({ paper: 80 }))).lines.join('\n')],
    [
      'a designed bill format',
      (doc) => fieldValue('total.round_off', { doc, shop: SHOP, fmt: BILL_FORMAT_DEFAULTS }),
    ],
  ])('%s of a stored sale shows no "-0.00"', (_name, print) => {
    const text = print(stored);
    expect(text).not.toContain('-0.00');
    expect(text).not.toContain('-₹ 0.00');
  });
});
