// Values derived from a print document that every layout shares: the shop header, the
// number caption, the printed title, the tax line, discount and MRP figures, the amount in
// words and the short text forms of dates, times and quantities.
import { formatNumber, round2, toNumber } from '../core/money';
import type { PrintDoc } from './print-doc';

/** The shop header, built from today's company profile and branch. */
export interface ShopBlock {
  name: string;
  address: string;
  phone: string | null;
  phones: string[];
  email: string | null;
  gstin: string | null;
  dl: string[];
  fssai: string | null;
}

type Fields = object | null | undefined;

function field(record: Fields, key: string): string {
  if (!record) return '';
  const value = (record as Record<string, unknown>)[key];
  if (typeof value === 'string') return value.trim();
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

function orNull(text: string): string | null {
  return text === '' ? null : text;
}

/** The shop header from the session's company and branch and the bill format's `phones`. */
export function shopBlock(company: Fields, branch: Fields, billFormat: Fields): ShopBlock {
  const base = field(branch, 'address') || field(company, 'address');
  const lowerBase = base.toLowerCase();
  const place = ['city', 'state', 'pincode']
    .map((key) => field(company, key))
    .filter((part) => part !== '' && !lowerBase.includes(part.toLowerCase()))
    .join(', ');
  const address = [base, place].filter((part) => part !== '').join(', ');

  const dl: string[] = [];
  for (const value of [
    field(branch, 'drug_licence_no'),
    field(company, 'drug_licence_no'),
    field(company, 'drug_licence_no_2'),
  ]) {
    if (value !== '' && !dl.includes(value)) dl.push(value);
  }

  return {
    name: field(company, 'name') || 'Quillmere',
    address,
    phone: orNull(field(branch, 'phone') || field(company, 'phone')),
    phones: field(billFormat, 'phones')
      .split(/[,\r\n]+/)
      .map((part) => part.trim())
      .filter((part) => part !== ''),
    email: orNull(field(company, 'email')),
    gstin: orNull(field(branch, 'gstin') || field(company, 'gstin')),
    dl,
    fssai: orNull(field(company, 'fssai_no')),
  };
}

/** The caption and value of the bill's number, as the bill format's `number_label` asks. */
export function numberCaption(doc: PrintDoc, billFormat: Fields): { caption: string; value: string } {
  const label = field(billFormat, 'number_label');
  if (label === 'invoice_no' || !doc.bill_no) return { caption: 'Invoice No', value: doc.invoice_no };
  return { caption: label === 'bill_no' ? 'Bill No' : 'Cash Memo', value: doc.bill_no };
}

/** The title printed on a bill: nothing for a tax invoice, else the title in title case. */
export function billTitle(doc: PrintDoc): string {
  if (doc.title === 'TAX INVOICE') return '';
  return doc.title.toLowerCase().replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase());
}

/** "Txbl {taxable},{half}% SGST {sgst},{half}% CGST {cgst}" per rate, IGST for inter-state rows. */
export function taxLine(doc: PrintDoc): string {
  return doc.gst
    .filter((row) => row.taxable > 0)
    .map((row) => {
      if (row.igst > 0) return `Txbl ${formatNumber(row.taxable)},${row.rate.toFixed(2)}% IGST ${formatNumber(row.igst)}`;
      const half = (row.rate / 2).toFixed(2);
      return `Txbl ${formatNumber(row.taxable)},${half}% SGST ${formatNumber(row.sgst)},${half}% CGST ${formatNumber(row.cgst)}`;
    })
    .join(', ');
}

/** Item and bill discount as a percentage of the gross, to two decimals. */
export function discountPercent(doc: PrintDoc): number {
  if (doc.gross === 0) return 0;
  return round2(((doc.item_discount + doc.bill_discount) / doc.gross) * 100);
}

/** The bill at MRP, unrounded. */
export function mrpTotal(doc: PrintDoc): number {
  return doc.lines.reduce((sum, line) => sum + line.mrp * line.quantity, 0);
}

/** What the customer saved against MRP, never below 0. */
export function mrpSavings(doc: PrintDoc): number {
  return round2(Math.max(0, mrpTotal(doc) - doc.net));
}

const UNITS = [
  '', 'One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Seven', 'Eight', 'Nine', 'Ten',
  'Eleven', 'Twelve', 'Thirteen', 'Fourteen', 'Fifteen', 'Sixteen', 'Seventeen', 'Eighteen', 'Nineteen',
];
const TENS = ['', '', 'Twenty', 'Thirty', 'Forty', 'Fifty', 'Sixty', 'Seventy', 'Eighty', 'Ninety'];

function belowHundred(n: number): string {
  if (n < 20) return UNITS[n];
  const unit = n % 10;
  return unit === 0 ? TENS[Math.floor(n / 10)] : `${TENS[Math.floor(n / 10)]} ${UNITS[unit]}`;
}

/** A group below 2,000 (a crore count may reach 1,999): "Fifteen Hundred Five". */
function group(n: number): string {
  const hundreds = Math.floor(n / 100);
  const rest = n % 100;
  const parts: string[] = [];
  if (hundreds > 0) parts.push(`${UNITS[hundreds]} Hundred`);
  if (rest > 0) parts.push(belowHundred(rest));
  return parts.join(' ');
}

function wholeWords(n: number): string {
  const crores = Math.floor(n / 10_000_000);
  const lakhs = Math.floor((n % 10_000_000) / 100_000);
  const thousands = Math.floor((n % 100_000) / 1_000);
  const rest = n % 1_000;
  const parts: string[] = [];
  // Beyond 1,999 crore the crore count is itself spelled in the Indian groups.
  if (crores > 0) parts.push(`${crores < 2000 ? group(crores) : wholeWords(crores)} Crore`);
  if (lakhs > 0) parts.push(`${group(lakhs)} Lakh`);
  if (thousands > 0) parts.push(`${group(thousands)} Thousand`);
  if (rest > 0) parts.push(group(rest));
  return parts.join(' ');
}

/** "Rupees Twelve and Fifty Paise Only". */
export function amountInWords(amount: unknown): string {
  const value = toNumber(amount);
  const prefix = round2(value) < 0 ? 'Minus ' : '';
  const abs = round2(Math.abs(value));
  let rupees = Math.floor(abs);
  let paise = Math.round((abs - rupees) * 100);
  if (paise === 100) {
    rupees += 1;
    paise = 0;
  }
  const words = wholeWords(rupees) || 'Zero';
  const paiseText = paise > 0 ? ` and ${belowHundred(paise)} Paise` : '';
  return `${prefix}Rupees ${words}${paiseText} Only`;
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})/;
const ISO_MONTH = /^(\d{4})-(\d{2})/;

/** "dd/mm/yy" of an ISO date; other text unchanged. */
export function printDate(value: string | null | undefined): string {
  const m = ISO_DATE.exec(value ?? '');
  return m ? `${m[3]}/${m[2]}/${m[1].slice(2)}` : (value ?? '');
}

/** "dd/mm/yyyy" of an ISO date; other text unchanged. */
export function printDateLong(value: string | null | undefined): string {
  const m = ISO_DATE.exec(value ?? '');
  return m ? `${m[3]}/${m[2]}/${m[1]}` : (value ?? '');
}

/** Local "HH:MM" (24-hour) of a timestamp; "" for no or an unreadable time. */
export function printTime(value: string | null | undefined): string {
  if (!value) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** "MM/YY" of an expiry date; other text unchanged; "" for none. */
export function printExpiry(value: string | null | undefined): string {
  if (value == null) return '';
  const m = ISO_MONTH.exec(value);
  return m ? `${m[2]}/${m[1].slice(2)}` : value;
}

/** An integer as it is, else up to two decimals without trailing zeros ("2.5"). */
export function printQty(value: unknown): string {
  const n = toNumber(value);
  if (Number.isInteger(n)) return String(n);
  return round2(n).toFixed(2).replace(/0+$/, '').replace(/\.$/, '');
}

/** "2 x 10T": the quantity and the pack without white space; the quantity alone without a pack. */
export function qtyPack(quantity: unknown, pack: string | null | undefined): string {
  const packText = (pack ?? '').replace(/\s+/g, '');
  const qty = printQty(quantity);
  return packText ? `${qty} x ${packText}` : qty;
}

/** The first four letters or digits of a manufacturer's name, upper case. */
export function mfgCode(name: string | null | undefined): string {
  return (name ?? '').replace(/[^\p{L}\p{N}]/gu, '').slice(0, 4).toUpperCase();
}
