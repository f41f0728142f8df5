import { describe, expect, it } from 'vitest';
import golden58 from '../../test/escpos/fixtures/golden-58mm.hex?raw';
import { decodeEscPos, hex } from '../../test/escpos/decoder';
import { SHOP, fixtureSale, hostileDoc, printerFor, receiptCases } from '../../test/escpos/receipts';
import { EscPosWriter, buildEscPosReceipt, encodeText, printableText, twoColumns, wrap } from './escpos';
import { saleToPrintDoc, type PrintDoc } from './print-doc';
import type { ShopBlock } from './print-helpers';

/** Reads the annotated golden file: hex pairs, quoted ASCII runs and '#' comments. */
function readGolden(text: string): number[] {
  const bytes: number[] = [];
  for (const raw of text.split('\n')) {
    const tokens = raw.match(/"[^"]*"|#.*|\S+/g) ?? [];
    for (const token of tokens) {
      if (token.startsWith('#')) break;
      if (token.startsWith('"')) for (const ch of token.slice(1, -1)) bytes.push(ch.charCodeAt(0));
      else if (/^[0-9A-F]{2}$/.test(token)) bytes.push(parseInt(token, 16));
      else throw new Error(`bad token ${token}`);
    }
  }
  return bytes;
}

const SMALL_SHOP: ShopBlock = { name: 'ABC Pharma', address: '', phone: null, phones: [], email: null, gstin: null, dl: [], fssai: null };

function smallDoc(overrides: Partial<PrintDoc> = {}): PrintDoc {
  return {
    title: 'TAX INVOICE',
    banner: null,
    invoice_no: 'S1',
    bill_date: '2026-12-17',
    customer_name: null,
    customer_phone: null,
    doctor_name: null,
    lines: [
      { name: 'Crocin', pack: null, mfr: null, batch_no: null, expiry: null, hsn: null, quantity: 1, mrp: 10, rate: 10, discount_percent: 0, gst_rate: 0, taxable: 10, tax: 0, amount: 10 },
    ],
    gross: 10, item_discount: 0, bill_discount: 0, taxable: 10, cgst: 0, sgst: 0, igst: 0,
    round_off: 0, net: 10, paid: 10, balance: 0,
    payments: [{ mode: 'cash', amount: 10, reference: null }],
    gst: [],
    ...overrides,
  };
}

const P58 = printerFor({ paper: 58, feed_lines: 2 });

function lines(doc: PrintDoc, printer = P58, shop: ShopBlock = SHOP): string[] {
  return decodeEscPos(buildEscPosReceipt(doc, shop, printer)).lines;
}

describe('buildEscPosReceipt bytes', () => {
  it('matches the hand-checked 58 mm receipt byte for byte', () => {
    const bytes = buildEscPosReceipt(smallDoc(), SMALL_SHOP, P58, { kick: true });
    expect(hex(bytes)).toBe(hex(readGolden(golden58)));
  });

  it.each([
    [58, `Item${' '.repeat(13)}  Qty    Amount`, 32, 17],
    [80, `Item${' '.repeat(29)}  Qty    Amount`, 48, 33],
  ])('lays out the columns on %i mm paper', (paper, heading, width, itemWidth) => {
    const printed = lines(saleToPrintDoc(fixtureSale), printerFor({ paper }));
    expect(printed).toContain(heading);
    expect(heading).toHaveLength(width);
    const item = printed.find((l) => l.startsWith('Paracetamol'));
    expect(item).toBe(`${'Paracetamol 500 Tab'.slice(0, itemWidth).padEnd(itemWidth)}    2     60.00`);
    expect(printed.every((l) => l.length <= width)).toBe(true);
  });

  it.each([
    [58, 'ABCDEFGHIJKLMNOP'],
    [80, 'ABCDEFGHIJKLMNOPQRSTUVWX'],
  ])('cuts a 30-character shop name on %i mm paper', (paper, name) => {
    const printed = lines(smallDoc(), printerFor({ paper }), { ...SMALL_SHOP, name: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ1234' });
    expect(printed[0]).toBe(name);
  });

  it('stores a 60-character invoice number as a QR of length 63', () => {
    const bytes = hex(buildEscPosReceipt(smallDoc({ invoice_no: 'N'.repeat(60) }), SMALL_SHOP, P58));
    expect(bytes).toContain('1D 28 6B 3F 00 31 50 30');
  });

  it.each([
    ['an empty invoice number', smallDoc({ invoice_no: '' }), P58],
    ['print_qr off', smallDoc(), printerFor({ paper: 58, print_qr: false })],
  ])('writes no QR commands with %s', (_name, doc, printer) => {
    expect(hex(buildEscPosReceipt(doc, SMALL_SHOP, printer))).not.toContain('1D 28 6B');
  });

  it('prints a bill of supply without any GST detail', () => {
    const printed = lines({ ...saleToPrintDoc(fixtureSale), gst_bill: false });
    expect(printed).toContain('BILL OF SUPPLY');
    expect(printed).not.toContain('TAX INVOICE');
    expect(printed.join('\n')).not.toMatch(/GSTIN|GST \d/);
    const gstBill = lines(saleToPrintDoc(fixtureSale));
    expect(gstBill).toContain('GSTIN: 27AAPCQ1234F1Z5');
    expect(gstBill.filter((l) => l.includes('GST 12%'))).toHaveLength(1);
    expect(gstBill).toContain('GST 5% on 135.00            6.76');
  });

  it.each([
    [0.004, false],
    [-0.004, false],
    [0.25, true],
    [-0.01, true],
  ])('prints a round off of %s: %s', (roundOff, shown) => {
    expect(lines(smallDoc({ round_off: roundOff })).some((l) => l.startsWith('Round off'))).toBe(shown);
  });

  it.each([
    [{ auto_cut: false, cut: 'full' }, null],
    [{ auto_cut: true, cut: 'full' }, true],
    [{ auto_cut: 'true' }, false],
  ])('cuts as the settings say (%#)', (settings, full) => {
    const cuts = decodeEscPos(buildEscPosReceipt(smallDoc(), SMALL_SHOP, printerFor({ paper: 58, ...settings }))).ops.filter(
      (op) => op.op === 'cut',
    );
    expect(cuts).toEqual(full === null ? [] : [{ op: 'cut', full }]);
  });

  it('prints payments, change, balance and the banner', () => {
    const printed = lines(
      smallDoc({ banner: 'CANCELLED · DUPLICATE', change: 5, balance: 2, payments: [{ mode: 'UPI', amount: 8, reference: null }] }),
    );
    expect(printed).toEqual(
      expect.arrayContaining([
        'CANCELLED ? DUPLICATE',
        'Paid (UPI)                  8.00',
        'Change                      5.00',
        'Balance due                 2.00',
      ]),
    );
  });

  it('writes a line wider than the paper whole', () => {
    const doc = smallDoc({ lines: [{ ...smallDoc().lines[0], quantity: 123456.5, amount: 12345678 }] });
    expect(lines(doc)).toContain('Crocin           123456.501,23,45,678.00');
  });
});

describe('text encoding', () => {
  it.each([
    ['café', 'cafe'],
    ['₹ 10', 'Rs 10'],
    ['दवा', '???'],
    ['😀', '?'],
    ['ﬁ', 'fi'],
    ['a\tb\nc\rd\u000Be\u000Cf', 'a b c d e f'],
    ['\u001Bp\u0000\u0019\u00FA', '?p??u'],
    ['\u001DV\u0000\u007F', '?V??'],
  ])('prints %j as %j', (input, printed) => {
    expect(printableText(input)).toBe(printed);
    expect(encodeText(input).every((b) => b >= 0x20 && b <= 0x7e)).toBe(true);
  });

  it('measures widths in printed characters', () => {
    expect(twoColumns('₹ Total', '10.00', 16)).toBe('Rs Total   10.00');
    expect(twoColumns('😀😀', '1', 5)).toBe('??  1');
    expect(twoColumns('Long left text', 'RIGHT SIDE', 12)).toBe('L RIGHT SIDE');
    expect(twoColumns('Left', 'A right text too wide', 10)).toBe(' A right text too wide');
  });

  it('wraps at word boundaries and keeps long words whole', () => {
    expect(wrap('12 Station Road,  Near   Bus Stand', 16)).toEqual(['12 Station Road,', 'Near Bus Stand']);
    expect(wrap('short averyveryverylongword end', 8)).toEqual(['short', 'averyveryverylongword', 'end']);
    expect(wrap('', 8)).toEqual([]);
  });

  it('keeps names from carrying printer commands', () => {
    const printer = printerFor({ paper: 58 });
    const decoded = decodeEscPos(buildEscPosReceipt(hostileDoc(), { ...SHOP, name: 'Shop\u001Bp\u0001\u0019\u00FA' }, printer));
    expect(decoded.ops.filter((op) => op.op === 'drawer' || op.op === 'cut')).toEqual([{ op: 'cut', full: false }]);
    expect(decoded.lines.every((l) => l.length <= 32)).toBe(true);
    expect(decoded.lines).toEqual(expect.arrayContaining(['Shop?p??u', 'Patient: Ravi?p??u 9876543210', 'Dr: Dr?V? Who Tab']));
    expect(decoded.lines.some((l) => l.startsWith('??? Rs cafe ?'))).toBe(true);
  });

  it('decodes every fixture receipt strictly with lines within the paper', () => {
    for (const c of receiptCases()) {
      const { ops, lines: printed } = decodeEscPos(buildEscPosReceipt(c.doc, c.shop, c.printer, c.options));
      const width = c.printer.paper === 58 ? 32 : 48;
      expect(printed.filter((l) => l.length > width), c.name).toEqual([]);
      expect(ops.some((op) => op.op === 'drawer'), c.name).toBe(c.options.kick === true);
    }
  });
});

describe('EscPosWriter', () => {
  it('selects code page 0 for anything but pc858 and clamps parameters', () => {
    const bytes = new EscPosWriter(32, 'pc437').feed(300).feed(-2).size(9, 0).drawer(7).toBytes();
    expect(hex(bytes)).toBe('1B 40 1B 74 00 1B 64 FF 1B 64 00 1D 21 70 1B 70 00 19 FA');
  });
});
