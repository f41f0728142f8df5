// A purchase order on A4: the shop, the supplier, the lines and the estimated total.
import type { CSSProperties } from 'react';
import type { Company, PurchaseOrder } from '../../core/records';
import { formatDate, formatNumber, formatQty, toNumber } from '../../kit';
import { printedTotal } from './po';

const PAGE: CSSProperties = { width: '196mm', fontFamily: 'Arial, Helvetica, sans-serif', fontSize: '12px', color: '#000', background: '#fff' };
const CELL: CSSProperties = { border: '0.2mm solid #000', padding: '3px 5px', textAlign: 'left' };
const NUM: CSSProperties = { ...CELL, textAlign: 'right' };

type Shop = Pick<Company, 'name' | 'address' | 'city' | 'pincode' | 'phone' | 'gstin' | 'drug_licence_no'>;

export function PurchaseOrderPrint({ order, company }: { order: PurchaseOrder; company?: Partial<Shop> | null }) {
  const lines = order.items ?? [];
  const supplier = order.supplier;
  const place = [company?.address, company?.city, company?.pincode].filter(Boolean).join(', ');
  return (
    <div style={PAGE} className="po-print">
      <div style={{ display: 'flex', justifyContent: 'space-between', borderBottom: '2px solid #000', paddingBottom: 6 }}>
        <div>
          <h2 style={{ margin: 0 }}>{company?.name ?? ''}</h2>
          {place ? <div>{place}</div> : null}
          {company?.phone || company?.gstin ? (
            <div>
              {company?.phone ? `Ph: ${company.phone}` : ''}
              {company?.gstin ? ` · GSTIN: ${company.gstin}` : ''}
            </div>
          ) : null}
          {company?.drug_licence_no ? <div>DL: {company.drug_licence_no}</div> : null}
        </div>
        <div style={{ textAlign: 'right' }}>
          <h2 style={{ margin: 0 }}>PURCHASE ORDER</h2>
          <div>
            <b>{order.po_no}</b>
          </div>
          <div>Date: {formatDate(order.po_date)}</div>
          {order.expected_date ? <div>Expected: {formatDate(order.expected_date)}</div> : null}
        </div>
      </div>
      <div style={{ margin: '8px 0' }}>
        <b>To:</b> {supplier?.name ?? ''}
        {supplier?.address || supplier?.city ? <div>{[supplier?.address, supplier?.city].filter(Boolean).join(', ')}</div> : null}
        {supplier?.phone ? <div>Ph: {supplier.phone}</div> : null}
        {supplier?.gstin ? <div>GSTIN: {supplier.gstin}</div> : null}
      </div>
      <table style={{ width: '100%', borderCollapse: 'collapse' }}>
        <thead>
          <tr>
            <th style={CELL}>#</th>
            <th style={CELL}>Item</th>
            <th style={CELL}>Pack</th>
            <th style={NUM}>Qty</th>
            <th style={NUM}>Free</th>
            <th style={NUM}>Rate</th>
            <th style={NUM}>Amount</th>
          </tr>
        </thead>
        <tbody>
          {lines.map((l, i) => (
            <tr key={String(l.id ?? i)}>
              <td style={CELL}>{i + 1}</td>
              <td style={CELL}>{l.item?.name || `#${l.item_id}`}</td>
              <td style={CELL}>{l.item?.pack_size ?? ''}</td>
              <td style={NUM}>{formatQty(l.quantity)}</td>
              <td style={NUM}>{toNumber(l.free_qty) ? formatQty(l.free_qty) : ''}</td>
              <td style={NUM}>{formatNumber(l.rate)}</td>
              <td style={NUM}>{formatNumber(toNumber(l.quantity) * toNumber(l.rate))}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <table style={{ marginLeft: 'auto', marginTop: 6, borderCollapse: 'collapse' }}>
        <tbody>
          <tr>
            <th style={CELL}>Estimated total</th>
            <td style={NUM}>{formatNumber(printedTotal(lines))}</td>
          </tr>
        </tbody>
      </table>
      {order.notes ? (
        <div style={{ marginTop: 8 }}>
          <b>Notes:</b> {order.notes}
        </div>
      ) : null}
      <div style={{ textAlign: 'right', marginTop: 30 }}>Authorised signatory</div>
    </div>
  );
}
