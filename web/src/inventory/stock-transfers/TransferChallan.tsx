// The transfer challan (delivery note) printed on A4. Built from React elements only: every
// text from the server is rendered as text.
import type { CSSProperties } from 'react';
import { formatDate, formatDateTime, formatMonth, formatNumber, formatQty, toNumber } from '../../kit';
import { challanLines, challanTotals } from './transfer-detail';
import type { StockTransfer, TransferBranch } from './transfer-records';

const PAGE: CSSProperties = { fontFamily: 'Arial, sans-serif', fontSize: 11, color: '#000', background: '#fff' };
const CELL: CSSProperties = { border: '1px solid #000', padding: '2px 4px', textAlign: 'left', verticalAlign: 'top' };
const NUM: CSSProperties = { ...CELL, textAlign: 'right' };
const BOX: CSSProperties = { flex: 1, border: '1px solid #000', padding: 6 };

function BranchBox({ title, branch }: { title: string; branch?: TransferBranch | null }) {
  return (
    <div style={BOX}>
      <div>{title}</div>
      <b>
        {branch?.name ?? ''}
        {branch?.code ? ` (${branch.code})` : ''}
      </b>
      {branch?.address ? <div>{branch.address}</div> : null}
      {branch?.phone ? <div>Ph: {branch.phone}</div> : null}
      {branch?.gstin ? <div>GSTIN: {branch.gstin}</div> : null}
      {branch?.drug_licence_no ? <div>D.L. No: {branch.drug_licence_no}</div> : null}
    </div>
  );
}

function Signature({ label, name, at }: { label: string; name?: string | null; at?: string | null }) {
  return (
    <div style={{ flex: 1, borderTop: '1px solid #000', paddingTop: 4 }}>
      <div>{label}</div>
      <b>{name ?? ''}</b>
      <div>{at ? formatDateTime(at) : ''}</div>
    </div>
  );
}

export function TransferChallan({ transfer }: { transfer: StockTransfer }) {
  const lines = challanLines(transfer);
  const totals = challanTotals(lines);
  const received = transfer.status === 'received' || transfer.status === 'partially_received';
  const company = transfer.company;
  return (
    <div style={PAGE} className="transfer-challan">
      <div style={{ display: 'flex', justifyContent: 'space-between', borderBottom: '3px solid #000', paddingBottom: 4 }}>
        <div>
          <h2 style={{ margin: 0 }}>{company?.legal_name || company?.name || ''}</h2>
          {company?.gstin ? <div>GSTIN: {company.gstin}</div> : null}
        </div>
        <div style={{ textAlign: 'right' }}>
          <div style={{ fontWeight: 'bold', fontSize: 14 }}>STOCK TRANSFER CHALLAN</div>
          <div>
            No: <b>{transfer.transfer_no}</b>
          </div>
          <div>Date: {formatDate(transfer.dispatched_at || transfer.created_at)}</div>
          <div>Status: {transfer.status.replace(/_/g, ' ')}</div>
        </div>
      </div>
      <div style={{ display: 'flex', gap: 8, margin: '8px 0' }}>
        <BranchBox title="From (consignor branch)" branch={transfer.from_branch} />
        <BranchBox title="To (consignee branch)" branch={transfer.to_branch} />
      </div>
      <table style={{ width: '100%', borderCollapse: 'collapse' }}>
        <thead>
          <tr>
            {['#', 'Item', 'Pack', 'HSN', 'Batch', 'Expiry'].map((h) => (
              <th key={h} style={CELL}>
                {h}
              </th>
            ))}
            {['Qty', 'MRP', 'Rate', 'Value'].map((h) => (
              <th key={h} style={NUM}>
                {h}
              </th>
            ))}
            {received ? <th style={NUM}>Recd / Dmg / Short</th> : null}
          </tr>
        </thead>
        <tbody>
          {lines.map(({ id, line, quantity, rate, value }, i) => (
            <tr key={id}>
              <td style={CELL}>{i + 1}</td>
              <td style={CELL}>{line.item?.name ?? ''}</td>
              <td style={CELL}>{line.item?.pack_size ?? ''}</td>
              <td style={CELL}>{line.item?.hsn_code ?? ''}</td>
              <td style={CELL}>{line.batch_id == null ? 'FEFO' : line.batch_no}</td>
              <td style={CELL}>{formatMonth(line.expiry_date)}</td>
              <td style={NUM}>{formatQty(quantity)}</td>
              <td style={NUM}>{formatNumber(toNumber(line.mrp))}</td>
              <td style={NUM}>{formatNumber(rate)}</td>
              <td style={NUM}>{formatNumber(value)}</td>
              {received ? (
                <td style={NUM}>
                  {formatQty(line.qty_received ?? 0)} / {formatQty(line.qty_damaged ?? 0)} / {formatQty(line.qty_short ?? 0)}
                </td>
              ) : null}
            </tr>
          ))}
        </tbody>
        <tfoot>
          <tr>
            <td style={CELL} colSpan={6}>
              Total ({lines.length} lines)
            </td>
            <td style={NUM}>{formatQty(totals.quantity)}</td>
            <td style={NUM}>{formatNumber(totals.mrp)}</td>
            <td style={NUM} />
            <td style={NUM}>
              <b>{formatNumber(totals.value)}</b>
            </td>
            {received ? <td style={NUM} /> : null}
          </tr>
        </tfoot>
      </table>
      <div style={{ margin: '8px 0' }}>
        {transfer.vehicle_no ? <div>Vehicle: {transfer.vehicle_no}</div> : null}
        {transfer.transporter ? <div>Transporter: {transfer.transporter}</div> : null}
        {transfer.reason ? <div>Reason: {transfer.reason}</div> : null}
        {transfer.notes ? <div>Notes: {transfer.notes}</div> : null}
        <div>Value at cost; stock transfer between branches of the same company - not a sale.</div>
      </div>
      <div style={{ display: 'flex', gap: 16, marginTop: 40 }}>
        <Signature label="Requested by" name={transfer.requester?.name ?? transfer.creator?.name} at={transfer.requested_at ?? transfer.created_at} />
        <Signature label="Approved by" name={transfer.approver?.name} at={transfer.approved_at} />
        <Signature label="Dispatched by" name={transfer.dispatcher?.name} at={transfer.dispatched_at} />
        <Signature label="Received by" name={transfer.receiver?.name} at={transfer.received_at} />
      </div>
    </div>
  );
}
