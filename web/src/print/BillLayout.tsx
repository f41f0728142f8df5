// The bill themes: the chemist bill, the boxed bill, the dot-matrix bill, the branded bill,
// the tabular sales invoice and the designed template. Each draws in mm inside the box of
// the bill format's page.
import type { CSSProperties, ReactNode } from 'react';
import { formatNumber, round2 } from '../core/money';
import { formatQty, humanize } from '../kit/format/format';
import { billPage, safeAccent, safeImageUrl, type BillFormatSettings } from './bill-format';
import type { PrintDoc, PrintLine } from './print-doc';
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
  type ShopBlock,
} from './print-helpers';
import type { PrintTemplate } from './print-template';
import { receiptShop } from './receipt-shop';
import { GstRatesTable } from './GstRatesTable';
import { TemplatePage } from './TemplatePage';

type Fields = object | null | undefined;

export interface BillLayoutProps {
  doc: PrintDoc;
  company: Fields;
  branch: Fields;
  format: BillFormatSettings;
  template?: PrintTemplate | null;
}

const FILLER_MM = 4.2;
const right: CSSProperties = { textAlign: 'right' };
const money = (n: number) => formatNumber(n);

function Banner({ text, boxed = true }: { text: string | null; boxed?: boolean }) {
  if (!text) return null;
  return boxed ? (
    <span className="bill-banner" style={{ border: '0.3mm solid #000', padding: '0 2mm', fontWeight: 700, letterSpacing: '0.1em', marginLeft: '2mm' }}>
      {text}
    </span>
  ) : (
    <>{text}</>
  );
}

function Fillers({ count, columns }: { count: number; columns: number }) {
  const rows: ReactNode[] = [];
  for (let i = 0; i < count; i++) {
    rows.push(
      <tr key={`filler-${i}`} className="filler-row" style={{ height: `${FILLER_MM}mm` }}>
        {Array.from({ length: columns }, (_, c) => (
          <td key={c} />
        ))}
      </tr>,
    );
  }
  return <>{rows}</>;
}

/** An empty row that takes the free height of the box, so the foot stands at its bottom. */
function Stretch({ columns }: { columns: number }) {
  return (
    <tr className="stretch-row" style={{ height: '100%' }}>
      {Array.from({ length: columns }, (_, c) => (
        <td key={c} />
      ))}
    </tr>
  );
}

function lessAmount(doc: PrintDoc): number {
  return round2(doc.item_discount + doc.bill_discount);
}

function boxStyle(w: number, h: number, fontPx: number, extra: CSSProperties = {}): CSSProperties {
  return {
    width: `${w}mm`,
    minHeight: `${h}mm`,
    boxSizing: 'border-box',
    display: 'flex',
    flexDirection: 'column',
    fontSize: `${fontPx}px`,
    color: '#000',
    background: '#fff',
    fontFamily: 'Arial, Helvetica, sans-serif',
    position: 'relative',
    ...extra,
  };
}

// ---- Chemist bill ----

function time12(value: string | null | undefined): string {
  if (!value) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleTimeString('en-IN', { hour: '2-digit', minute: '2-digit', hour12: true });
}

/** "Cash", "Credit" (nothing paid, a balance due) or the payment modes joined. */
export function payModeText(doc: PrintDoc): string {
  if (doc.payments.length > 0) return doc.payments.map((p) => humanize(p.mode)).join(' + ');
  return doc.balance > 0.004 ? 'Credit' : 'Cash';
}

function ChemistBill({ doc, company, branch, S, a4, settings }: { doc: PrintDoc; company: Fields; branch: Fields; S: ShopBlock; a4: boolean; settings: Record<string, unknown> | null }) {
  const shop = receiptShop(company, branch, settings);
  const gstBill = doc.gst_bill !== false;
  const number = numberCaption(doc, settings?.bill_format as Fields);
  const showHsn = gstBill && doc.lines.some((l) => l.hsn);
  const showDisc = doc.lines.some((l) => l.discount_percent);
  const columns = 9 + (showHsn ? 1 : 0) + (showDisc ? 1 : 0) + (gstBill ? 1 : 0);
  const fillers = Math.max(0, (a4 ? 18 : 8) - doc.lines.length);
  const tax = round2(doc.cgst + doc.sgst + doc.igst);
  const less = lessAmount(doc);
  const savings = mrpSavings(doc);
  const qty = doc.lines.reduce((sum, l) => sum + l.quantity, 0);
  const th: CSSProperties = { borderBottom: '0.3mm solid #000', padding: '0.5mm 1mm', textAlign: 'left' };
  const td: CSSProperties = { padding: '0.3mm 1mm', verticalAlign: 'top' };
  const time = time12(doc.created_at);
  return (
    <div className="bill bill-modern" style={{ width: a4 ? '196mm' : '200mm', border: '0.2mm solid #000', fontFamily: 'Arial, Helvetica, sans-serif', fontSize: a4 ? '12px' : '11px', color: '#000', background: '#fff' }}>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 2.2fr 1fr', padding: '2mm', borderBottom: '0.3mm solid #000' }}>
        <div>
          {S.dl.map((dl) => (
            <div key={dl}>D.L. No: {dl}</div>
          ))}
          {shop.phone && <div>Ph: {shop.phone}</div>}
        </div>
        <div style={{ textAlign: 'center' }}>
          <div style={{ fontSize: a4 ? '22px' : '18px', fontWeight: 700 }}>{shop.name.toUpperCase()}</div>
          <div>{shop.address}</div>
        </div>
        <div style={right}>
          {gstBill && shop.gstin && (
            <>
              GSTIN: <b>{shop.gstin}</b>
            </>
          )}
        </div>
      </div>
      {(doc.title !== 'TAX INVOICE' || doc.banner) && (
        <div style={{ textAlign: 'center', fontWeight: 700, padding: '1mm', borderBottom: '0.3mm solid #000' }}>
          {doc.title !== 'TAX INVOICE' && doc.title}
          <Banner text={doc.banner} />
        </div>
      )}
      <div style={{ display: 'flex', padding: '1.5mm 2mm', borderBottom: '0.3mm solid #000' }}>
        <div style={{ flex: 1 }}>
          <div>
            Patient Name : <b>{doc.customer_name || 'Cash'}</b>
          </div>
          {doc.customer_phone && <div>Mobile : {doc.customer_phone}</div>}
          {doc.customer_address && <div>Address : {doc.customer_address}</div>}
          {gstBill && doc.customer_gstin && <div>GSTIN : {doc.customer_gstin}</div>}
          <div>
            Dr. Name : {doc.doctor_name || '-'}
            {doc.doctor_reg ? ` (Reg. ${doc.doctor_reg})` : ''}
          </div>
        </div>
        <div style={{ width: '38%' }}>
          <div>
            {number.caption || 'Bill No'} : <b>{number.value || doc.invoice_no}</b>
          </div>
          <div>
            Date : {printDateLong(doc.bill_date)}
            {time ? `  ${time}` : ''}
          </div>
          <div>Pay Mode : {payModeText(doc)}</div>
        </div>
      </div>
      <table style={{ width: '100%', borderCollapse: 'collapse' }}>
        <thead>
          <tr>
            <th style={th}>Sr</th>
            <th style={th}>Qty</th>
            <th style={th}>Pack</th>
            <th style={{ ...th, width: '34%' }}>Product Name</th>
            <th style={th}>Mfg</th>
            {showHsn && <th style={th}>HSN</th>}
            <th style={th}>Batch</th>
            <th style={th}>Exp</th>
            <th style={{ ...th, ...right }}>MRP</th>
            {showDisc && <th style={{ ...th, ...right }}>Dis%</th>}
            {gstBill && <th style={{ ...th, ...right }}>GST%</th>}
            <th style={{ ...th, ...right }}>Amount</th>
          </tr>
        </thead>
        <tbody>
          {doc.lines.map((l, i) => (
            <tr key={i}>
              <td style={td}>{i + 1}</td>
              <td style={td}>{formatQty(l.quantity)}</td>
              <td style={td}>{l.pack ?? ''}</td>
              <td style={{ ...td, fontWeight: 600 }}>{l.name}</td>
              <td style={td}>{(l.mfr ?? '').slice(0, 10)}</td>
              {showHsn && <td style={td}>{l.hsn ?? ''}</td>}
              <td style={td}>{l.batch_no ?? ''}</td>
              <td style={td}>{printExpiry(l.expiry)}</td>
              <td style={{ ...td, ...right }}>{money(l.mrp)}</td>
              {showDisc && <td style={{ ...td, ...right }}>{l.discount_percent ? String(l.discount_percent) : ''}</td>}
              {gstBill && <td style={{ ...td, ...right }}>{l.gst_rate}</td>}
              <td style={{ ...td, ...right }}>{money(l.amount)}</td>
            </tr>
          ))}
          <Fillers count={fillers} columns={columns} />
        </tbody>
      </table>
      <div style={{ display: 'flex', borderTop: '0.3mm solid #000', padding: '1.5mm 2mm', gap: '3mm' }}>
        <div style={{ flex: 1 }}>
          {gstBill && doc.gst.length > 0 && <BillGstRates doc={doc} />}
          <div>
            Items: {doc.lines.length}
            {'\u00a0·\u00a0'}Qty: {formatQty(qty)}
            {savings > 0 && (
              <>
                {' · '}
                <b>You saved ₹{money(savings)}</b>
              </>
            )}
          </div>
          <div style={{ fontWeight: 700, fontStyle: 'italic' }}>{amountInWords(doc.net)}</div>
        </div>
        <table style={{ width: '34%', borderCollapse: 'collapse' }}>
          <tbody>
            <tr>
              <td>Gross Amt</td>
              <td style={right}>{money(doc.gross)}</td>
            </tr>
            {less > 0 && (
              <tr>
                <td>Discount</td>
                <td style={right}>-{money(less)}</td>
              </tr>
            )}
            {gstBill && (
              <tr>
                <td>{doc.igst > 0 ? 'IGST' : 'CGST + SGST'} (incl.)</td>
                <td style={right}>{money(tax)}</td>
              </tr>
            )}
            {Math.abs(doc.round_off) > 0.004 && (
              <tr>
                <td>Round Off</td>
                <td style={right}>{money(doc.round_off)}</td>
              </tr>
            )}
            <tr style={{ borderTop: '0.4mm solid #000', borderBottom: '0.4mm solid #000', fontSize: '1.3em', fontWeight: 700 }}>
              <td>NET AMOUNT</td>
              <td style={right}>₹ {money(doc.net)}</td>
            </tr>
            {doc.balance > 0.004 && (
              <tr>
                <td>Balance (Credit)</td>
                <td style={right}>{money(doc.balance)}</td>
              </tr>
            )}
            {(doc.change ?? 0) > 0.004 && (
              <tr>
                <td>Change</td>
                <td style={right}>{money(doc.change ?? 0)}</td>
              </tr>
            )}
          </tbody>
        </table>
      </div>
      <div style={{ display: 'flex', borderTop: '0.3mm solid #000', padding: '1.5mm 2mm' }}>
        <div style={{ flex: 1 }}>
          <div style={{ whiteSpace: 'pre-line' }}>{shop.footer || 'Goods once sold will not be taken back or exchanged.'}</div>
          <div>Please consult your doctor before using the medicines. E.&amp;O.E.</div>
        </div>
        <div style={{ textAlign: 'center' }}>
          For <b>{shop.name}</b>
          <div style={{ height: '8mm' }} />
          Pharmacist
        </div>
      </div>
    </div>
  );
}

function BillGstRates({ doc }: { doc: PrintDoc }) {
  return (
    <GstRatesTable
      doc={doc}
      className="gst-rates"
      style={{ borderCollapse: 'collapse', marginBottom: '1mm' }}
      rateHeadStyle={{ textAlign: 'left', paddingRight: '2mm' }}
    />
  );
}

// ---- Boxed bill ----

function BoxedBill({ doc, S, fmt }: { doc: PrintDoc; S: ShopBlock; fmt: BillFormatSettings }) {
  const page = billPage(fmt.page);
  const gstBill = doc.gst_bill !== false;
  const title = billTitle(doc);
  const number = numberCaption(doc, fmt);
  const less = lessAmount(doc);
  const pct = discountPercent(doc).toFixed(2);
  const rule = '0.3mm solid #000';
  const cols: Array<{ key: string; label: string; width?: string; align?: 'right'; cell: (l: PrintLine) => ReactNode }> = [
    { key: 'qty', label: 'QNTY', width: '7%', align: 'right', cell: (l) => <b>{printQty(l.quantity)}</b> },
    { key: 'pack', label: '', width: '9%', cell: (l) => (l.pack ? `x ${l.pack.replace(/\s+/g, '')}` : '') },
    { key: 'name', label: 'PRODUCT DESCRIPTION', cell: (l) => <b>{l.name}</b> },
  ];
  if (fmt.show_hsn) cols.push({ key: 'hsn', label: 'HSN', cell: (l) => (l.hsn ?? '').slice(0, 4) });
  if (fmt.show_mfg) cols.push({ key: 'mfg', label: 'MFG.', cell: (l) => mfgCode(l.mfr) });
  if (fmt.show_batch) cols.push({ key: 'batch', label: 'BATCH-No', cell: (l) => l.batch_no ?? '' });
  if (fmt.show_expiry) cols.push({ key: 'expiry', label: 'ExpDt', cell: (l) => printExpiry(l.expiry) });
  if (gstBill && fmt.show_gst_column) cols.push({ key: 'gst', label: 'GST%', align: 'right', cell: (l) => String(l.gst_rate) });
  cols.push({ key: 'rate', label: 'MRP/RATE', align: 'right', cell: (l) => money(l.rate) });
  cols.push({ key: 'amount', label: 'AMOUNT', align: 'right', cell: (l) => money(l.amount) });
  const fillers = Math.max(0, fmt.min_rows - doc.lines.length);
  const time = fmt.show_time ? printTime(doc.created_at) : '';
  const cellStyle = (i: number, align?: 'right'): CSSProperties => ({
    borderLeft: i === 0 ? undefined : rule,
    padding: '0.3mm 1mm',
    textAlign: align ?? 'left',
    verticalAlign: 'top',
  });
  const addressLine = [S.address, S.phone ? `${S.address ? ', ' : ''}MOB-${S.phone}` : ''].join('');
  return (
    <div className="bill bill-boxed" style={boxStyle(page.w, page.h, 12 * fmt.font_scale, { border: '0.4mm solid #000' })}>
      <div style={{ textAlign: 'center', padding: '1mm 2mm', position: 'relative', borderBottom: rule }}>
        {(title || doc.banner) && (
          <div style={{ position: 'absolute', right: '2mm', top: '1mm', fontSize: '0.75em' }}>
            {title}
            <Banner text={doc.banner} />
          </div>
        )}
        <div style={{ fontSize: '1.85em', fontWeight: 700 }}>{S.name}</div>
        {fmt.tagline && <div>{fmt.tagline}</div>}
        <div>{addressLine}</div>
        <div style={{ display: 'flex', justifyContent: 'space-between' }}>
          <span>{S.dl.length > 0 ? `D.L.Nos. ${S.dl.join(',')}` : ''}</span>
          <span>{gstBill && S.gstin ? `GSTIN : ${S.gstin}` : ''}</span>
        </div>
      </div>
      <table style={{ width: '100%', borderCollapse: 'collapse', borderBottom: rule }}>
        <tbody>
          <tr>
            <td style={{ padding: '0.5mm 2mm' }}>
              Patient: <b>{doc.customer_name ?? ''}</b>
              {doc.customer_phone ? `  (${doc.customer_phone})` : ''}
            </td>
            <td style={{ width: '34%', borderLeft: rule, padding: '0.5mm 2mm' }}>
              {number.caption}: <b style={{ fontSize: '1.3em' }}>{number.value}</b>
            </td>
          </tr>
          <tr>
            <td style={{ padding: '0.5mm 2mm' }}>
              Doctor: <b>{doc.doctor_name ?? ''}</b>
              {doc.doctor_reg ? ` ${doc.doctor_reg}` : ''}
            </td>
            <td style={{ borderLeft: rule, padding: '0.5mm 2mm' }}>
              Date : <b>{printDate(doc.bill_date)}</b>
              {time ? `   ${time}` : ''}
            </td>
          </tr>
        </tbody>
      </table>
      <div style={{ flex: 1, display: 'flex' }}>
        <table style={{ width: '100%', borderCollapse: 'collapse', height: '100%' }}>
          <thead>
            <tr style={{ borderBottom: rule }}>
              {cols.map((c, i) => (
                <th key={c.key} style={{ ...cellStyle(i, c.align), width: c.width }}>
                  {c.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {doc.lines.map((l, row) => (
              <tr key={row}>
                {cols.map((c, i) => (
                  <td key={c.key} style={cellStyle(i, c.align)}>
                    {c.cell(l)}
                  </td>
                ))}
              </tr>
            ))}
            <Fillers count={fillers} columns={cols.length} />
            <Stretch columns={cols.length} />
          </tbody>
        </table>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 22mm 62mm', borderTop: rule }}>
        <div style={{ padding: '0.5mm 2mm' }}>
          {fmt.show_cashier && doc.cashier && <div style={{ fontWeight: 700 }}>{doc.cashier.toUpperCase()}</div>}
          {fmt.show_amount_words && <div style={{ fontStyle: 'italic' }}>{amountInWords(doc.net)}</div>}
          <div>{fmt.terms}</div>
        </div>
        <div style={{ borderLeft: rule, padding: '0.5mm 1mm', display: 'flex', alignItems: 'flex-end' }}>{fmt.signature_label}</div>
        <table style={{ borderLeft: rule, fontWeight: 700, borderCollapse: 'collapse' }}>
          <tbody>
            <tr>
              <td>Amount</td>
              <td />
              <td style={right}>{money(doc.gross)}</td>
            </tr>
            <tr>
              <td>Less</td>
              <td>{less > 0 ? `${pct}%` : ''}</td>
              <td style={right}>{less > 0 ? money(less) : ''}</td>
            </tr>
            <tr style={{ fontSize: '1.25em' }}>
              <td>Net Amount</td>
              <td />
              <td style={right}>{money(doc.net)}</td>
            </tr>
          </tbody>
        </table>
      </div>
      <div style={{ display: 'flex', gap: '4mm', borderTop: rule, padding: '0.3mm 2mm', fontSize: '0.85em' }}>
        <span>E.&amp;O.E.</span>
        {fmt.jurisdiction && <span>Subject to {fmt.jurisdiction.toUpperCase()} Jurisdiction</span>}
        {less > 0 && (
          <span>
            {Number(pct)}% Disc on {money(doc.gross)}={money(less)}
          </span>
        )}
      </div>
      {gstBill && fmt.show_tax_line && <div style={{ fontSize: '0.75em', padding: '0 2mm' }}>{taxLine(doc)}</div>}
    </div>
  );
}

// ---- Dot-matrix bill ----

function DotMatrixBill({ doc, S, fmt }: { doc: PrintDoc; S: ShopBlock; fmt: BillFormatSettings }) {
  const page = billPage(fmt.page);
  const gstBill = doc.gst_bill !== false;
  const number = numberCaption(doc, fmt);
  const less = lessAmount(doc);
  const dashed = '1px dashed #000';
  const cols: Array<{ key: string; label: string; align?: 'right'; cell: (l: PrintLine) => string }> = [];
  if (fmt.show_hsn) cols.push({ key: 'hsn', label: 'HSN', cell: (l) => l.hsn ?? '' });
  cols.push({ key: 'qty', label: 'Qnty', cell: (l) => qtyPack(l.quantity, l.pack) });
  cols.push({ key: 'name', label: 'Description', cell: (l) => l.name });
  if (fmt.show_mfg) cols.push({ key: 'mfg', label: 'Mfg.', cell: (l) => mfgCode(l.mfr) });
  if (fmt.show_batch) cols.push({ key: 'batch', label: 'Batch No.', cell: (l) => l.batch_no ?? '' });
  if (fmt.show_expiry) cols.push({ key: 'expiry', label: 'ExpDt', cell: (l) => printExpiry(l.expiry) });
  if (gstBill && fmt.show_gst_column) cols.push({ key: 'gst', label: 'GST%', align: 'right', cell: (l) => String(l.gst_rate) });
  cols.push({ key: 'rate', label: 'Rate', align: 'right', cell: (l) => money(l.rate) });
  cols.push({ key: 'amount', label: 'Value', align: 'right', cell: (l) => money(l.amount) });
  const ends = (left: ReactNode, rightSide: ReactNode, key: string) => (
    <div key={key} style={{ display: 'flex', justifyContent: 'space-between', fontSize: '1.3em' }}>
      <span>{left}</span>
      <span>{rightSide}</span>
    </div>
  );
  const title = billTitle(doc);
  return (
    <div
      className="bill bill-dot-matrix"
      style={boxStyle(page.w, page.h, 12.5 * fmt.font_scale, { fontFamily: '"Courier New", monospace', padding: '1mm 2mm' })}
    >
      <div style={{ textAlign: 'center' }}>
        <div style={{ letterSpacing: '1.5em', fontWeight: 700 }}>{S.name}</div>
        <div>
          {S.address}
          {S.phone ? ` MOBILE.${S.phone}` : ''}
        </div>
      </div>
      {ends(
        <>Patient: {(doc.customer_name ?? '').toUpperCase()}</>,
        <>
          {number.caption}: <b>{number.value}</b>
        </>,
        'patient',
      )}
      {ends(<>Doctor:{'  '}{(doc.doctor_name ?? '').toUpperCase()}</>, <>Date : {printDate(doc.bill_date)}</>, 'doctor')}
      {ends('', `${title}${doc.banner ? ` *** ${doc.banner} ***` : ''}`, 'title')}
      <div style={{ flex: 1, display: 'flex' }}>
        <table style={{ width: '100%', borderCollapse: 'collapse', height: '100%' }}>
          <thead>
            <tr style={{ borderTop: dashed, borderBottom: dashed }}>
              {cols.map((c) => (
                <th key={c.key} style={{ textAlign: c.align ?? 'left', fontWeight: 400 }}>
                  {c.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {doc.lines.map((l, row) => (
              <tr key={row}>
                {cols.map((c) => (
                  <td key={c.key} style={{ textAlign: c.align ?? 'left', verticalAlign: 'top' }}>
                    {c.cell(l)}
                  </td>
                ))}
              </tr>
            ))}
            <Stretch columns={cols.length} />
          </tbody>
        </table>
      </div>
      <div style={{ borderTop: dashed }}>
        {ends(
          `${S.dl.join('\\')}${S.phones.length > 0 ? ` Whatsup NO- ${S.phones[0]}` : ''}`,
          `Amount : ${money(doc.gross)}`,
          'amount',
        )}
        {gstBill && S.gstin && <div>GSTIN : {S.gstin}</div>}
        {less > 0 && ends('', `Less : ${money(less)}`, 'less')}
        {fmt.show_cashier && doc.cashier && <div>{doc.cashier.toUpperCase()}</div>}
        {ends(`${fmt.terms}   E.&O.E. ${fmt.signature_label}`, <span style={{ fontSize: '1.25em' }}>Net Amt: {money(doc.net)}</span>, 'net')}
      </div>
      {gstBill && fmt.show_tax_line && <div style={{ borderTop: dashed }}>{taxLine(doc)}</div>}
    </div>
  );
}

// ---- Branded bill ----

function BrandedBill({ doc, S, fmt }: { doc: PrintDoc; S: ShopBlock; fmt: BillFormatSettings }) {
  const page = billPage(fmt.page);
  const gstBill = doc.gst_bill !== false;
  const accent = safeAccent(fmt.accent);
  const logo = safeImageUrl(fmt.logo);
  const number = numberCaption(doc, fmt);
  const less = lessAmount(doc);
  const tint = `${accent}1a`;
  const caption: CSSProperties = { color: accent, fontSize: '0.75em', fontWeight: 700 };
  const cols: Array<{ key: string; label: string; align?: 'right'; cell: (l: PrintLine) => ReactNode }> = [];
  if (fmt.show_hsn) cols.push({ key: 'hsn', label: 'HSN', cell: (l) => l.hsn ?? '' });
  cols.push({ key: 'qty', label: 'QNTY', align: 'right', cell: (l) => printQty(l.quantity) });
  cols.push({ key: 'pack', label: 'PACKING', cell: (l) => l.pack ?? '' });
  cols.push({ key: 'name', label: 'DESCRIPTION', cell: (l) => <b>{l.name}</b> });
  if (fmt.show_mfg) cols.push({ key: 'mfg', label: 'MFG.', cell: (l) => mfgCode(l.mfr) });
  if (fmt.show_batch) cols.push({ key: 'batch', label: 'BATCH NO.', cell: (l) => l.batch_no ?? '' });
  if (fmt.show_expiry) cols.push({ key: 'expiry', label: 'EXP.DT.', cell: (l) => printExpiry(l.expiry) });
  if (gstBill) cols.push({ key: 'gst', label: 'GST%', align: 'right', cell: (l) => `${l.gst_rate}%` });
  cols.push({ key: 'rate', label: 'MRP/RATE', align: 'right', cell: (l) => money(l.rate) });
  cols.push({ key: 'amount', label: 'VALUE', align: 'right', cell: (l) => money(l.amount) });
  const time = fmt.show_time ? printTime(doc.created_at) : '';
  const title = billTitle(doc);
  const side = (text: string, edge: 'left' | 'right') =>
    text ? (
      <div
        className={`side-${edge}`}
        style={{
          position: 'absolute',
          top: 0,
          bottom: 0,
          [edge]: '1mm',
          writingMode: 'vertical-rl',
          transform: edge === 'left' ? 'rotate(180deg)' : undefined,
          color: accent,
          fontSize: '0.7em',
          textAlign: 'center',
        }}
      >
        {text}
      </div>
    ) : null;
  return (
    <div
      className="bill bill-branded"
      data-accent={accent}
      style={boxStyle(page.w, page.h, 12 * fmt.font_scale, { border: '0.2mm solid #999', padding: '2mm 9mm' })}
    >
      {side(fmt.side_left, 'left')}
      {side(fmt.side_right, 'right')}
      {fmt.show_watermark && logo && (
        <img
          src={logo}
          alt=""
          style={{ position: 'absolute', left: '50%', top: '50%', width: '38mm', opacity: 0.12, transform: 'translate(-50%, -50%)' }}
        />
      )}
      <div style={{ display: 'flex', gap: '3mm', borderBottom: `0.6mm solid ${accent}`, paddingBottom: '1mm' }}>
        {fmt.show_logo && logo && <img src={logo} alt="" style={{ width: '18mm', height: '16mm', objectFit: 'contain' }} />}
        <div style={{ flex: 1 }}>
          <div style={{ color: accent, fontSize: '2em', fontWeight: 700 }}>{S.name}</div>
          {fmt.tagline && (
            <span style={{ background: accent, color: '#fff', borderRadius: '3mm', padding: '0 2mm' }}>{fmt.tagline}</span>
          )}
          <div>{S.address}</div>
          {S.phone && <div>Ph: {S.phone}</div>}
          {S.dl.length > 0 && <div>D.L.No.: {S.dl.join(', ')}</div>}
        </div>
        <div style={{ textAlign: 'right', fontSize: '1.3em', fontWeight: 800 }}>
          {S.phones.map((phone) => (
            <div key={phone}>{phone}</div>
          ))}
        </div>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: '0 4mm', padding: '1mm 0' }}>
        <div>
          <span style={caption}>PATIENT</span> <b>{doc.customer_name ?? ''}</b>
          {doc.customer_phone ? ` · ${doc.customer_phone}` : ''}
        </div>
        <div>
          <span style={caption}>{number.caption.toUpperCase()}</span> <b>{number.value}</b>
        </div>
        <div>
          <span style={caption}>DOCTOR</span> {doc.doctor_name ?? ''}
        </div>
        <div>
          <span style={caption}>DATE</span> {printDateLong(doc.bill_date)}
          {time ? ` ${time}` : ''}
          {fmt.show_cashier && doc.cashier ? ` · ${doc.cashier}` : ''}
        </div>
      </div>
      {(title || doc.banner) && (
        <div style={{ textAlign: 'right', fontSize: '0.8em' }}>
          {title}
          <Banner text={doc.banner} />
        </div>
      )}
      <div style={{ flex: 1, display: 'flex' }}>
        <table style={{ width: '100%', borderCollapse: 'collapse', height: '100%' }}>
          <thead>
            <tr style={{ background: tint }}>
              {cols.map((c) => (
                <th key={c.key} style={{ textAlign: c.align ?? 'left', color: accent, padding: '0.5mm 1mm' }}>
                  {c.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {doc.lines.map((l, row) => (
              <tr key={row}>
                {cols.map((c) => (
                  <td key={c.key} style={{ textAlign: c.align ?? 'left', padding: '0.3mm 1mm', verticalAlign: 'top' }}>
                    {c.cell(l)}
                  </td>
                ))}
              </tr>
            ))}
            <Stretch columns={cols.length} />
          </tbody>
        </table>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 26mm 48mm', background: tint, borderTop: `0.6mm solid ${accent}`, padding: '1mm' }}>
        <div>
          {gstBill && (
            <div>
              SGST: {money(doc.sgst)}
              {'   '}CGST: {money(doc.cgst)}
              {'   '}IGST: {doc.igst !== 0 ? money(doc.igst) : ''}
            </div>
          )}
          {(gstBill && S.gstin) || S.fssai ? (
            <div>
              {gstBill && S.gstin ? `GSTIN : ${S.gstin}` : ''}
              {S.fssai ? ` • FSSAI No.: ${S.fssai}` : ''}
            </div>
          ) : null}
          <div style={{ fontSize: '0.8em' }}>{fmt.terms}</div>
        </div>
        <div style={{ display: 'flex', alignItems: 'flex-end' }}>{fmt.signature_label || 'Pharmacist Sign.'}</div>
        <div style={right}>
          <div>SUB TOTAL: {money(doc.gross)}</div>
          {less > 0 && <div>DISC: {money(less)}</div>}
          <div style={{ fontSize: '1.6em', fontWeight: 800, letterSpacing: '0.05em' }}>{money(doc.net)}</div>
        </div>
      </div>
    </div>
  );
}

// ---- Sales invoice ----

/** The Disc cell of the sales invoice: the discount under MRP plus the line's own discount. */
export function salesInvoiceDisc(line: Pick<PrintLine, 'mrp' | 'rate' | 'discount_percent'>): string {
  if (line.mrp > 0 && line.rate < line.mrp) {
    return `${(((line.mrp - line.rate) / line.mrp) * 100 + line.discount_percent).toFixed(2)}%`;
  }
  return line.discount_percent !== 0 ? `${line.discount_percent}%` : '';
}

function SalesInvoice({ doc, S, fmt }: { doc: PrintDoc; S: ShopBlock; fmt: BillFormatSettings }) {
  const page = billPage(fmt.page);
  const gstBill = doc.gst_bill !== false;
  const number = numberCaption(doc, fmt);
  const title = billTitle(doc);
  const rule = '0.3mm solid #000';
  const serif = '"Times New Roman", serif';
  const cols: Array<{ key: string; label: string; align?: 'right'; cell: (l: PrintLine, i: number) => string }> = [
    { key: 'sr', label: 'Sr.', cell: (_l, i) => String(i + 1) },
    { key: 'qty', label: 'Qty.', align: 'right', cell: (l) => printQty(l.quantity) },
    { key: 'pack', label: 'Pack', cell: (l) => l.pack ?? '' },
    { key: 'name', label: 'Product', cell: (l) => l.name },
  ];
  if (fmt.show_batch) cols.push({ key: 'batch', label: 'Batch', cell: (l) => l.batch_no ?? '' });
  if (fmt.show_expiry) cols.push({ key: 'expiry', label: 'Exp.', cell: (l) => printExpiry(l.expiry).replace(/^0/, '') });
  cols.push({ key: 'mrp', label: 'MRP', align: 'right', cell: (l) => money(l.mrp) });
  cols.push({ key: 'rate', label: 'Rate', align: 'right', cell: (l) => money(l.rate) });
  cols.push({ key: 'disc', label: 'Disc', align: 'right', cell: (l) => salesInvoiceDisc(l) });
  if (gstBill && fmt.show_gst_column) cols.push({ key: 'gst', label: 'GST%', align: 'right', cell: (l) => String(l.gst_rate) });
  cols.push({ key: 'amount', label: 'Amount', align: 'right', cell: (l) => money(l.amount) });
  const fillers = Math.max(0, fmt.min_rows - doc.lines.length);
  const cell = (i: number, align?: 'right'): CSSProperties => ({
    borderLeft: i === 0 ? undefined : rule,
    padding: '0.3mm 1mm',
    textAlign: align ?? 'left',
    verticalAlign: 'top',
  });
  const total = mrpTotal(doc);
  return (
    <div className="bill bill-sales-invoice" style={boxStyle(page.w, page.h, 12 * fmt.font_scale, { border: '0.4mm solid #000' })}>
      <div style={{ display: 'grid', gridTemplateColumns: '1.1fr 1fr', borderBottom: rule }}>
        <div style={{ padding: '1mm 2mm', borderRight: rule }}>
          <div style={{ fontFamily: serif, fontSize: '1.55em', fontWeight: 700 }}>{S.name}</div>
          {S.address && <div>{S.address}</div>}
          {S.phone && <div>Phone : {S.phone}</div>}
          {S.dl.length > 0 && <div>D.L.No. {S.dl.join(', ')}</div>}
          {gstBill && S.gstin && <div>GSTIN : {S.gstin}</div>}
          {S.email && <div>E-Mail : {S.email}</div>}
        </div>
        <div style={{ padding: '1mm 2mm' }}>
          <div>
            PT Name:- <b>{doc.customer_name ?? ''}</b>
          </div>
          <div>PT No. {doc.customer_phone ?? ''}</div>
          <div>PT Add. {doc.customer_address ?? ''}</div>
          <div>DR Name:- {doc.doctor_name ?? ''}</div>
        </div>
      </div>
      <div style={{ display: 'flex', gap: '4mm', padding: '0.5mm 2mm', borderBottom: rule }}>
        <span style={{ fontFamily: serif, fontWeight: 700 }}>
          {[title, doc.banner].filter(Boolean).join(' · ')}
        </span>
        <span>
          {number.caption} : <b>{number.value}</b>
        </span>
        <span>Date : {printDateLong(doc.bill_date)}</span>
        {fmt.show_cashier && <span>Sales Man : {doc.cashier ?? ''}</span>}
      </div>
      <div style={{ flex: 1, display: 'flex' }}>
        <table style={{ width: '100%', borderCollapse: 'collapse', height: '100%' }}>
          <thead>
            <tr style={{ borderBottom: rule }}>
              {cols.map((c, i) => (
                <th key={c.key} style={cell(i, c.align)}>
                  {c.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {doc.lines.map((l, row) => (
              <tr key={row}>
                {cols.map((c, i) => (
                  <td key={c.key} style={cell(i, c.align)}>
                    {c.cell(l, row)}
                  </td>
                ))}
              </tr>
            ))}
            <Fillers count={fillers} columns={cols.length} />
            <Stretch columns={cols.length} />
          </tbody>
        </table>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: '1fr 26mm 64mm', borderTop: rule }}>
        <div style={{ padding: '0.5mm 2mm' }}>
          <div>** GET WELL **</div>
          <div style={{ fontStyle: 'italic' }}>Rs. {amountInWords(doc.net).replace(/^Rupees /, '')}</div>
          <div style={{ textDecoration: 'underline' }}>Terms &amp; Conditions</div>
          <div>{fmt.terms}</div>
        </div>
        <div style={{ borderLeft: rule, display: 'flex', alignItems: 'flex-end', padding: '0.5mm 1mm' }}>Receiver</div>
        <table style={{ borderLeft: rule, borderCollapse: 'collapse' }}>
          <tbody>
            <tr>
              <td>MRP TOTAL</td>
              <td style={right}>{money(total)}</td>
            </tr>
            <tr>
              <td>DISCOUNT AMOUNT</td>
              <td style={right}>{money(Math.max(0, total - doc.net))}</td>
            </tr>
            <tr style={{ fontWeight: 700, borderTop: rule, borderBottom: rule }}>
              <td>GRAND TOTAL</td>
              <td style={right}>{money(doc.net)}</td>
            </tr>
            <tr>
              <td colSpan={2} style={{ fontSize: '0.75em', ...right }}>
                For {S.name}
              </td>
            </tr>
          </tbody>
        </table>
      </div>
    </div>
  );
}

/** A bill drawn in the bill format's theme on its page (or its designed template). */
export function BillLayout({ doc, company, branch, format, template }: BillLayoutProps) {
  const S = shopBlock(company, branch, format);
  const settings = ((company as { settings?: Record<string, unknown> } | null | undefined)?.settings ?? null) as Record<
    string,
    unknown
  > | null;
  switch (format.theme) {
    case 'modern':
      return (
        <ChemistBill
          doc={doc}
          company={company}
          branch={branch}
          S={S}
          a4={format.page === 'a4_full'}
          settings={{ ...(settings ?? {}), bill_format: format }}
        />
      );
    case 'dot_matrix':
      return <DotMatrixBill doc={doc} S={S} fmt={format} />;
    case 'branded':
      return <BrandedBill doc={doc} S={S} fmt={format} />;
    case 'sales_invoice':
      return <SalesInvoice doc={doc} S={S} fmt={format} />;
    case 'custom':
      if (template) {
        return <TemplatePage template={template} ctx={{ doc, shop: S, fmt: format }} showBackground={template.print_background === true} />;
      }
      return <BoxedBill doc={doc} S={S} fmt={format} />;
    default:
      return <BoxedBill doc={doc} S={S} fmt={format} />;
  }
}
