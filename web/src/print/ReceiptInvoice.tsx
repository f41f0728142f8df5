// The two layouts of the print entry that are not bill themes: the receipt printed through
// the print dialog (58 or 80 mm) and the tabular A4/A5 GST invoice.
import type { CSSProperties } from 'react';
import { formatNumber, round2 } from '../core/money';
import { formatDate, formatMonth, formatQty, humanize } from '../kit/format/format';
import { GstRatesTable } from './GstRatesTable';
import type { PrintDoc } from './print-doc';
import type { ReceiptShop } from './receipt-shop';

const right: CSSProperties = { textAlign: 'right' };
const dashed: CSSProperties = { borderTop: '1px dashed #000', margin: '1mm 0' };
const money = (n: number) => formatNumber(n);

function Payments({ doc, balanceLabel }: { doc: PrintDoc; balanceLabel: string }) {
  return (
    <>
      {doc.payments.map((p, i) => (
        <tr key={`pay-${i}`}>
          <td>
            {humanize(p.mode)}
            {p.reference ? ` (${p.reference})` : ''}
          </td>
          <td style={right}>{money(p.amount)}</td>
        </tr>
      ))}
      {doc.balance > 0.004 && (
        <tr>
          <td>{balanceLabel}</td>
          <td style={right}>{money(doc.balance)}</td>
        </tr>
      )}
    </>
  );
}

/** The receipt of the print dialog, 72 mm wide on 80 mm paper and 48 mm on 58 mm. */
export function HtmlReceipt({ doc, shop, width }: { doc: PrintDoc; shop: ReceiptShop; width: 58 | 80 }) {
  const gstBill = doc.gst_bill !== false;
  const inter = doc.igst > 0;
  const less = round2(doc.item_discount + doc.bill_discount);
  const qty = doc.lines.reduce((sum, line) => sum + line.quantity, 0);
  return (
    <div
      className={`receipt w${width}`}
      style={{
        width: width === 58 ? '48mm' : '72mm',
        fontFamily: '"Courier New", monospace',
        fontSize: width === 58 ? '10px' : '11px',
        color: '#000',
        background: '#fff',
      }}
    >
      <div style={{ textAlign: 'center' }}>
        <h3 style={{ margin: 0 }}>{shop.name}</h3>
        {shop.address && <div>{shop.address}</div>}
        {shop.phone && <div>Ph: {shop.phone}</div>}
        {gstBill && shop.gstin && <div>GSTIN: {shop.gstin}</div>}
        {shop.dl && <div>DL No: {shop.dl}</div>}
      </div>
      <div style={dashed} />
      {doc.title !== 'TAX INVOICE' && <div style={{ textAlign: 'center', fontWeight: 700 }}>{doc.title}</div>}
      {doc.banner && <div style={{ textAlign: 'center', fontWeight: 700, fontSize: '1.3em' }}>*** {doc.banner} ***</div>}
      <table style={{ width: '100%' }}>
        <tbody>
          <tr>
            <td>Bill: {doc.invoice_no}</td>
            <td style={right}>{formatDate(doc.bill_date)}</td>
          </tr>
          <tr>
            <td colSpan={2}>
              Cust: {doc.customer_name ?? ''}
              {doc.customer_phone ? ` (${doc.customer_phone})` : ''}
            </td>
          </tr>
          {doc.doctor_name && (
            <tr>
              <td colSpan={2}>Dr: {doc.doctor_name}</td>
            </tr>
          )}
        </tbody>
      </table>
      <div style={dashed} />
      <table style={{ width: '100%', borderCollapse: 'collapse' }}>
        <thead>
          <tr>
            <th style={{ textAlign: 'left' }}>Item</th>
            <th style={right}>Qty</th>
            <th style={right}>Rate</th>
            <th style={right}>Amt</th>
          </tr>
        </thead>
        <tbody>
          {doc.lines.flatMap((line, i) => [
            <tr key={`n${i}`}>
              <td colSpan={4}>{line.name}</td>
            </tr>,
            <tr key={`d${i}`}>
              <td>
                {line.batch_no ?? ''} {formatMonth(line.expiry)}
                {line.discount_percent ? ` -${line.discount_percent}%` : ''}
              </td>
              <td style={right}>{formatQty(line.quantity)}</td>
              <td style={right}>{money(line.rate)}</td>
              <td style={right}>{money(line.amount)}</td>
            </tr>,
          ])}
        </tbody>
      </table>
      <div style={dashed} />
      <table style={{ width: '100%' }}>
        <tbody>
          <tr>
            <td>Sub Total</td>
            <td style={right}>{money(doc.gross)}</td>
          </tr>
          {less > 0 && (
            <tr>
              <td>Discount</td>
              <td style={right}>-{money(less)}</td>
            </tr>
          )}
          {gstBill && (
            <>
              <tr>
                <td>Taxable</td>
                <td style={right}>{money(doc.taxable)}</td>
              </tr>
              {inter ? (
                <tr>
                  <td>IGST</td>
                  <td style={right}>{money(doc.igst)}</td>
                </tr>
              ) : (
                <>
                  <tr>
                    <td>CGST</td>
                    <td style={right}>{money(doc.cgst)}</td>
                  </tr>
                  <tr>
                    <td>SGST</td>
                    <td style={right}>{money(doc.sgst)}</td>
                  </tr>
                </>
              )}
            </>
          )}
          {doc.round_off !== 0 && (
            <tr>
              <td>Round Off</td>
              <td style={right}>{money(doc.round_off)}</td>
            </tr>
          )}
        </tbody>
      </table>
      <div style={dashed} />
      <table style={{ width: '100%', fontSize: '1.4em', fontWeight: 700 }}>
        <tbody>
          <tr>
            <td>NET ₹</td>
            <td style={right}>{money(doc.net)}</td>
          </tr>
        </tbody>
      </table>
      {doc.payments.length > 0 && (
        <table style={{ width: '100%' }}>
          <tbody>
            <Payments doc={doc} balanceLabel="Balance (credit)" />
            {(doc.change ?? 0) > 0 && (
              <tr>
                <td>Change</td>
                <td style={right}>{money(doc.change ?? 0)}</td>
              </tr>
            )}
          </tbody>
        </table>
      )}
      {gstBill && doc.gst.length > 0 && (
        <>
          <div style={dashed} />
          <GstRatesTable
            doc={doc}
            className="receipt-gst"
            style={{ width: '100%' }}
            rateHeadStyle={{ textAlign: 'left' }}
          />
        </>
      )}
      <div style={dashed} />
      <div style={{ textAlign: 'center' }}>
        {shop.footer && <div style={{ whiteSpace: 'pre-line' }}>{shop.footer}</div>}
        <div>
          Items: {doc.lines.length} · Qty: {formatQty(qty)}
        </div>
        <div>Thank you! Get well soon.</div>
      </div>
    </div>
  );
}

/** The tabular GST invoice on A4 or A5: GST columns and summary whatever the bill kind. */
export function A4Invoice({ doc, shop, size }: { doc: PrintDoc; shop: ReceiptShop; size: 'a4' | 'a5' }) {
  const inter = doc.igst > 0;
  const showHsn = doc.lines.some((line) => line.hsn);
  const cell: CSSProperties = { border: '1px solid #000', padding: '0.5mm 1mm', verticalAlign: 'top' };
  const num: CSSProperties = { ...cell, textAlign: 'right' };
  const heads = ['#', 'Item', ...(showHsn ? ['HSN'] : []), 'Batch', 'Exp', 'Qty', 'MRP', 'Rate', 'Disc%', 'Taxable', 'GST%', 'GST', 'Amount'];
  const numericHeads = new Set(['#', 'Qty', 'MRP', 'Rate', 'Disc%', 'Taxable', 'GST%', 'GST', 'Amount']);
  return (
    <div
      className={`invoice ${size}`}
      style={{
        width: size === 'a4' ? '190mm' : '136mm',
        fontFamily: 'Arial, Helvetica, sans-serif',
        fontSize: size === 'a4' ? '11px' : '10px',
        color: '#000',
        background: '#fff',
      }}
    >
      <div style={{ display: 'flex', justifyContent: 'space-between', borderBottom: '2px solid #000', paddingBottom: '2mm' }}>
        <div>
          <h2 style={{ margin: 0 }}>{shop.name}</h2>
          {shop.address && <div>{shop.address}</div>}
          {shop.phone && <div>Phone: {shop.phone}</div>}
          {shop.gstin && (
            <div>
              GSTIN: <b>{shop.gstin}</b>
            </div>
          )}
          {shop.dl && <div>Drug Licence No: {shop.dl}</div>}
        </div>
        <div style={right}>
          {doc.title !== 'TAX INVOICE' && <div style={{ fontSize: '15px', fontWeight: 700 }}>{doc.title}</div>}
          {doc.banner && <div style={{ border: '1px solid #000', padding: '0 2mm', display: 'inline-block' }}>{doc.banner}</div>}
          <div>
            Bill No: <b>{doc.bill_no || doc.invoice_no}</b>
          </div>
          <div>Date: {formatDate(doc.bill_date)}</div>
        </div>
      </div>
      <table style={{ width: '100%', borderCollapse: 'collapse', margin: '2mm 0' }}>
        <tbody>
          <tr>
            <td style={cell}>
              <b>Bill to:</b> {doc.customer_name ?? ''}
              {doc.customer_phone && <div>Phone: {doc.customer_phone}</div>}
              {doc.customer_gstin && <div>GSTIN: {doc.customer_gstin}</div>}
            </td>
            <td style={cell}>
              <b>Doctor:</b> {doc.doctor_name || '-'}
            </td>
          </tr>
        </tbody>
      </table>
      <table style={{ width: '100%', borderCollapse: 'collapse' }} className="invoice-items">
        <thead>
          <tr>
            {heads.map((head) => (
              <th key={head} style={numericHeads.has(head) ? num : cell}>
                {head}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {doc.lines.map((line, i) => (
            <tr key={i}>
              <td style={num}>{i + 1}</td>
              <td style={cell}>{line.name}</td>
              {showHsn && <td style={cell}>{line.hsn ?? ''}</td>}
              <td style={cell}>{line.batch_no ?? ''}</td>
              <td style={cell}>{formatMonth(line.expiry)}</td>
              <td style={num}>{formatQty(line.quantity)}</td>
              <td style={num}>{money(line.mrp)}</td>
              <td style={num}>{money(line.rate)}</td>
              <td style={num}>{line.discount_percent ? String(line.discount_percent) : ''}</td>
              <td style={num}>{money(line.taxable)}</td>
              <td style={num}>{line.gst_rate}</td>
              <td style={num}>{money(line.tax)}</td>
              <td style={num}>{money(line.amount)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div style={{ display: 'flex', gap: '3mm', marginTop: '2mm' }}>
        <GstRatesTable
          doc={doc}
          className="invoice-gst"
          style={{ width: '55%', borderCollapse: 'collapse', alignSelf: 'flex-start' }}
          rateHead="GST %"
          rateHeadStyle={cell}
          rateCellStyle={cell}
          numStyle={num}
        />
        <table style={{ flex: 1, borderCollapse: 'collapse' }} className="invoice-totals">
          <tbody>
            <tr>
              <td style={cell}>Gross</td>
              <td style={num}>{money(doc.gross)}</td>
            </tr>
            {doc.item_discount > 0 && (
              <tr>
                <td style={cell}>Item discount</td>
                <td style={num}>-{money(doc.item_discount)}</td>
              </tr>
            )}
            {doc.bill_discount > 0 && (
              <tr>
                <td style={cell}>Bill discount</td>
                <td style={num}>-{money(doc.bill_discount)}</td>
              </tr>
            )}
            <tr>
              <td style={cell}>Taxable</td>
              <td style={num}>{money(doc.taxable)}</td>
            </tr>
            {inter ? (
              <tr>
                <td style={cell}>IGST</td>
                <td style={num}>{money(doc.igst)}</td>
              </tr>
            ) : (
              <>
                <tr>
                  <td style={cell}>CGST</td>
                  <td style={num}>{money(doc.cgst)}</td>
                </tr>
                <tr>
                  <td style={cell}>SGST</td>
                  <td style={num}>{money(doc.sgst)}</td>
                </tr>
              </>
            )}
            <tr>
              <td style={cell}>Round off</td>
              <td style={num}>{money(doc.round_off)}</td>
            </tr>
            <tr style={{ fontWeight: 700, borderTop: '2px solid #000', borderBottom: '2px solid #000' }}>
              <td style={cell}>Net Amount ₹</td>
              <td style={num}>{money(doc.net)}</td>
            </tr>
            {doc.payments.map((p, i) => (
              <tr key={`pay-${i}`}>
                <td style={cell}>
                  {humanize(p.mode)}
                  {p.reference ? ` (${p.reference})` : ''}
                </td>
                <td style={num}>{money(p.amount)}</td>
              </tr>
            ))}
            {doc.balance > 0.004 && (
              <tr>
                <td style={cell}>Balance due</td>
                <td style={num}>{money(doc.balance)}</td>
              </tr>
            )}
          </tbody>
        </table>
      </div>
      {shop.footer && <div style={{ whiteSpace: 'pre-line', marginTop: '2mm' }}>{shop.footer}</div>}
      <div style={{ display: 'flex', justifyContent: 'space-between', marginTop: '3mm' }}>
        <span>Goods once sold will be taken back only as per store policy.</span>
        <span style={right}>
          For {shop.name}
          <br />
          <br />
          Authorised Signatory
        </span>
      </div>
    </div>
  );
}
