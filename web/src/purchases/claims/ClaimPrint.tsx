// A claim memo as printed on A4, and as the body of its detail.
import type { CSSProperties } from 'react';
import type { Claim } from '../../core/records';
import { formatDate, formatMonth, formatNumber, formatQty, toNumber } from '../../kit';
import { printedTotals } from './claim-rules';

const PAGE: CSSProperties = { fontFamily: 'Arial, Helvetica, sans-serif', fontSize: '12px' };
const CELL: CSSProperties = { border: '0.2mm solid currentColor', padding: '3px 5px', textAlign: 'left' };
const NUM: CSSProperties = { ...CELL, textAlign: 'right' };

export function ClaimPrint({ claim, shopName }: { claim: Claim; shopName: string }) {
  const taxed = claim.claim_type === 'tax_invoice';
  const totals = printedTotals(claim);
  const supplier = claim.supplier;
  return (
    <div style={PAGE} className="claim-print">
      <div style={{ textAlign: 'center' }}>
        <h2 style={{ margin: '0 0 2px' }}>{shopName}</h2>
        <b>{taxed ? 'CLAIM MEMO (TAX INVOICE)' : 'CLAIM MEMO (DELIVERY CHALLAN)'}</b>
      </div>
      <div style={{ display: 'flex', justifyContent: 'space-between', gap: 16, margin: '10px 0' }}>
        <div>
          To: <b>{supplier?.name ?? ''}</b>
          {supplier?.gstin ? ` · GSTIN ${supplier.gstin}` : ''}
          {supplier?.address ? (
            <div className="muted" style={{ whiteSpace: 'pre-line' }}>
              {supplier.address}
            </div>
          ) : null}
        </div>
        <div style={{ textAlign: 'right', whiteSpace: 'nowrap' }}>
          <div>No: {claim.claim_no}</div>
          <div>Date: {formatDate(claim.claim_date)}</div>
          <div>Reason: {claim.reason ?? ''}</div>
        </div>
      </div>
      <table style={{ width: '100%', borderCollapse: 'collapse' }}>
        <thead>
          <tr>
            <th style={CELL}>#</th>
            <th style={CELL}>Item</th>
            <th style={CELL}>Pack</th>
            <th style={CELL}>Batch</th>
            <th style={CELL}>Exp</th>
            <th style={NUM}>Qty</th>
            <th style={NUM}>Free</th>
            <th style={NUM}>Rate</th>
            {taxed ? <th style={NUM}>GST%</th> : null}
            <th style={NUM}>Amount</th>
          </tr>
        </thead>
        <tbody>
          {(claim.items ?? []).map((l, i) => (
            <tr key={String(l.id ?? i)}>
              <td style={CELL}>{i + 1}</td>
              <td style={CELL}>{l.item?.name ?? `#${l.item_id}`}</td>
              <td style={CELL}>{l.item?.pack_size ?? ''}</td>
              <td style={CELL}>{l.batch_no ?? ''}</td>
              <td style={CELL}>{formatMonth(l.expiry_date)}</td>
              <td style={NUM}>{formatQty(l.quantity)}</td>
              <td style={NUM}>{toNumber(l.free_qty) ? formatQty(l.free_qty) : ''}</td>
              <td style={NUM}>{formatNumber(l.rate)}</td>
              {taxed ? <td style={NUM}>{formatQty(l.gst_rate)}</td> : null}
              <td style={NUM}>{formatNumber(l.amount)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div style={{ textAlign: 'right', marginTop: 8 }}>
        <div>{totals.taxes}</div>
        <div>
          <b>{totals.total}</b>
          {totals.received}
          {totals.creditNote}
        </div>
      </div>
      {claim.remarks ? <p>{claim.remarks}</p> : null}
      <div style={{ textAlign: 'right', marginTop: 30 }}>
        <div>For {shopName}</div>
        <br />
        <br />
        <div>Authorised signatory</div>
      </div>
    </div>
  );
}
