// The order as the detail dialog shows it and as the A5 slip prints it.
import { formatDate, formatNumber } from '../../kit';
import type { PatientOrder } from './order-rules';

export function OrderSlip({ order }: { order: PatientOrder }) {
  const advance = Number(order.advance_amount) || 0;
  return (
    <div className="order-slip">
      <div className="order-slip-head">
        <strong>
          Order {order.order_no} · {formatDate(order.order_date)}
        </strong>
        {order.expected_date ? <span>Expected: {formatDate(order.expected_date)}</span> : null}
      </div>
      <div>
        Patient: {order.customer_name || '-'}
        {order.customer_phone ? ` · ${order.customer_phone}` : ''}
      </div>
      {order.doctor_name ? <div>Doctor: {order.doctor_name}</div> : null}
      <table className="table order-slip-lines">
        <thead>
          <tr>
            <th>#</th>
            <th>Item</th>
            <th className="num">Qty</th>
            <th>Remarks</th>
          </tr>
        </thead>
        <tbody>
          {order.items.map((line, i) => (
            <tr key={i}>
              <td>{i + 1}</td>
              <td>{line.item_name}</td>
              <td className="num">{line.quantity}</td>
              <td>{line.remarks ?? ''}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {advance > 0 ? (
        <div>
          Advance received: ₹{formatNumber(advance)} ({order.advance_mode})
        </div>
      ) : null}
      {order.remarks ? <div className="muted">{order.remarks}</div> : null}
    </div>
  );
}
