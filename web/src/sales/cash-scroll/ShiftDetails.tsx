// A shift's details: its bills by payment mode and the cash it should hold; for the open
// shift the note-by-note count against it and the closing.
import { DoorClosed } from 'lucide-react';
import { useState } from 'react';
import { useList } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { Modal, cls, formatNumber, humanize, printHtml, useToast } from '../../kit';
import {
  countedTotal,
  shiftCloseBody,
  shiftDenominations,
  shiftDifference,
  wholeCount,
  type Counts,
  type Shift,
} from './cash-scroll';
import { useOneAtATime } from './ShiftDialogs';

interface ShiftDetails {
  shift: Shift;
  bills: { count: number; amount: number; credit_bills: number; home_delivery: number; cancelled: number };
  by_mode: Record<string, { bills: number; amount: number }> | never[];
  cash: {
    opening: number;
    sales: number;
    returns: number;
    collection: number;
    supplier_payments: number;
    petty_in: number;
    petty_out: number;
    net_petty: number;
    deposited: number;
    expected: number;
  };
  digital: Array<{ mode: string; bills: number; amount: number }>;
}

const n2 = (v: unknown) => formatNumber(v);

/** The summary block, shown in the dialog and printed on A5. */
export function ShiftSummary({ d }: { d: ShiftDetails }) {
  const s = d.shift;
  const modes = d.by_mode && !Array.isArray(d.by_mode) ? Object.entries(d.by_mode) : [];
  return (
    <div className="shift-summary">
      <h3>
        Shift #{s.shift_no} - {s.business_date}
        {s.counter_name ? ` (${s.counter_name})` : ''}
      </h3>
      <table className="table table-plain">
        <tbody>
          <tr>
            <td>Bills</td>
            <td className="r">{d.bills.count}</td>
            <td className="r">₹ {n2(d.bills.amount)}</td>
          </tr>
          {modes.map(([mode, m]) => (
            <tr key={mode} className="indent">
              <td>{humanize(mode)}</td>
              <td className="r">{m.bills}</td>
              <td className="r">{n2(m.amount)}</td>
            </tr>
          ))}
          <tr>
            <td>Credit bills</td>
            <td className="r">{d.bills.credit_bills}</td>
            <td />
          </tr>
          <tr>
            <td>Home delivery bills</td>
            <td className="r">{d.bills.home_delivery}</td>
            <td />
          </tr>
          <tr>
            <td>Cancelled bills</td>
            <td className="r">{d.bills.cancelled}</td>
            <td />
          </tr>
        </tbody>
      </table>
      <table className="table table-plain">
        <tbody>
          <Row label="Opening cash" value={n2(d.cash.opening)} />
          <Row label="Cash sales (net of bill-time refunds)" value={n2(d.cash.sales)} />
          <Row label="Sales returns (cash)" value={n2(d.cash.returns)} />
          <Row label="Cash collection" value={n2(d.cash.collection)} />
          <Row label="Cash payment to suppliers" value={`-${n2(d.cash.supplier_payments)}`} />
          <Row label="Petty cash in / out" value={`${n2(d.cash.petty_in)} / -${n2(d.cash.petty_out)}`} />
          <Row label="Net P.Cash" value={n2(d.cash.net_petty)} />
          <Row label="Deposited in bank" value={`-${n2(d.cash.deposited)}`} />
          <tr className="b">
            <td>Cash TOTAL (expected)</td>
            <td className="r">₹ {n2(d.cash.expected)}</td>
          </tr>
          {s.counted_cash !== null && s.counted_cash !== undefined ? (
            <Row label="Actual Cash TOTAL" value={`${n2(s.counted_cash)} (diff ${n2(s.difference)})`} />
          ) : null}
        </tbody>
      </table>
      {d.digital.length > 0 ? (
        <table className="table table-plain">
          <thead>
            <tr>
              <th>Digital Payment - Details</th>
              <th className="r">Bills</th>
              <th className="r">Amount</th>
            </tr>
          </thead>
          <tbody>
            {d.digital.map((x) => (
              <tr key={x.mode}>
                <td>{x.mode}</td>
                <td className="r">{x.bills}</td>
                <td className="r">{n2(x.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
    </div>
  );
}

function Row({ label, value }: { label: string; value: string }) {
  return (
    <tr>
      <td>{label}</td>
      <td className="r">{value}</td>
    </tr>
  );
}

interface DetailsProps {
  shift: Shift;
  /** The shift on view is the open shift: it can be counted and closed. */
  open: boolean;
  denominations: unknown;
  onClose: () => void;
  onClosed: () => unknown;
}

export function DetailsDialog({ shift, open, denominations, onClose, onClosed }: DetailsProps) {
  const toast = useToast();
  const details = useList<{ data?: ShiftDetails }>(`/shifts/${shift.id}/details`);
  const d = details.data?.data;
  const values = shiftDenominations(denominations);
  const [counts, setCounts] = useState<Counts>({});
  const [notes, setNotes] = useState('');
  const [busy, run] = useOneAtATime();
  const counted = countedTotal(values, counts);
  const diff = shiftDifference(counted, d?.cash.expected ?? 0);

  const print = () => {
    if (!d) return;
    printHtml(<ShiftSummary d={d} />, { pageSize: 'A5', title: `Shift ${shift.shift_no}` });
  };
  const closeShift = () =>
    void run(async () => {
      try {
        await apiClient.post(`/shifts/${shift.id}/close`, shiftCloseBody(counts, notes));
        toast.success('Shift closed');
        await onClosed();
        onClose();
      } catch (error) {
        toast.error(errorMessage(error));
      }
    });

  return (
    <Modal
      open
      size="lg"
      title="Shift Details - for CashScroll"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={print}>
            Print
          </button>
          <button type="button" className="btn" onClick={onClose}>
            Quit
          </button>
          {open ? (
            <button type="button" className="btn btn-danger" disabled={busy} onClick={closeShift}>
              <DoorClosed size={14} aria-hidden /> Shift Closing
            </button>
          ) : null}
        </>
      }
    >
      {!d ? (
        <div className="muted">Loading…</div>
      ) : (
        <div className="shift-details">
          <ShiftSummary d={d} />
          {open ? (
            <div className="shift-count">
              <h4>Actual cash count</h4>
              <table className="table table-plain">
                <tbody>
                  {values.map((v) => {
                    const key = String(v);
                    return (
                      <tr key={key}>
                        <td>₹ {v} ×</td>
                        <td>
                          <input
                            className="input count-box"
                            inputMode="numeric"
                            aria-label={`Count of ₹${v}`}
                            value={counts[key] ?? ''}
                            onChange={(e) => setCounts((c) => ({ ...c, [key]: e.target.value }))}
                          />
                        </td>
                        <td className="r">{n2(v * wholeCount(counts[key]))}</td>
                      </tr>
                    );
                  })}
                  <tr className="b">
                    <td colSpan={2}>Actual Cash TOTAL</td>
                    <td className="r">{n2(counted)}</td>
                  </tr>
                  <tr className="b">
                    <td colSpan={2}>Difference</td>
                    <td className={cls('r', diff.red && 'text-red')} data-testid="shift-difference">
                      {n2(diff.value)}
                    </td>
                  </tr>
                </tbody>
              </table>
              <label className="field">
                <span className="field-label">Notes</span>
                <textarea className="input" rows={2} value={notes} onChange={(e) => setNotes(e.target.value)} />
              </label>
            </div>
          ) : null}
        </div>
      )}
    </Modal>
  );
}
