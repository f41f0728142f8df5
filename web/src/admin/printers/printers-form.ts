// The rules of the printers screen that are not the printer settings themselves: the port as
// typed, and the test receipt of the form as it stands.
import {
  DEFAULT_PRINTER_PORT,
  SAMPLE_BILL,
  buildEscPosReceipt,
  type PrintDoc,
  type PrinterSettings,
  type ShopBlock,
} from '../../print';

/** The port of the typed text: a whole number from 1 to 65535, else (empty or not a number) 9100. */
export function formPort(text: string): number {
  const trimmed = text.trim();
  if (!/^\d{1,5}$/.test(trimmed)) return DEFAULT_PRINTER_PORT;
  const n = Number(trimmed);
  return n >= 1 && n <= 65535 ? n : DEFAULT_PRINTER_PORT;
}

/** The sample bill cut to its first three lines under the banner "TEST PRINT"; its totals stay whole. */
export function testReceiptDoc(): PrintDoc {
  return { ...SAMPLE_BILL, banner: 'TEST PRINT', lines: SAMPLE_BILL.lines.slice(0, 3) };
}

/** The test receipt's bytes for the form's settings: no drawer pulse, the default number caption. */
export function testReceiptBytes(form: PrinterSettings, shop: ShopBlock): Uint8Array {
  return buildEscPosReceipt(testReceiptDoc(), shop, form, { kick: false });
}
