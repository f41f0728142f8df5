// "Trace Payments": supplier payments made or customer receipts, with the bills each settled.
import { X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useList } from '../../core/data';
import { useTab } from '../../core/workspace';
import {
  AutoTable,
  Combobox,
  DateRange,
  ErrorState,
  Loading,
  Modal,
  PageHeader,
  defaultDateRange,
  formatNumber,
  toNumber,
  type DateRangeValue,
} from '../../kit';
import { billsAdjusted, partyName } from '../party-rules';
import '../parties.css';

type Side = 'made' | 'received';
type Row = Record<string, unknown>;

const HIDDEN = ['entry_id', 'party', 'bills', 'voucher_type'];
const BILL_HIDDEN = ['key'];
// The settled bills' numbers stay text: the table would read a key ending in "adjusted" as money.
const RENDER = { bills_adjusted: (row: Row) => String(row.bills_adjusted ?? '') };

const sideOf = (value: unknown): Side => (value === 'received' ? 'received' : 'made');

function PaymentDialog({ row, onClose }: { row: Row; onClose: () => void }) {
  const name = partyName(row.party);
  const unadjusted = toNumber(row.unadjusted);
  const bills = Array.isArray(row.bills) ? (row.bills as Row[]) : [];
  return (
    <Modal
      open
      onClose={onClose}
      size="lg"
      title={`${String(row.voucher_no ?? '')} - ₹${formatNumber(row.amount)}${name ? ` · ${name}` : ''}`}
    >
      <AutoTable rows={bills} id="trace-bills" hide={BILL_HIDDEN} />
      {unadjusted > 0 ? (
        <p>
          Not adjusted against any bill (on account): <b>₹{formatNumber(unadjusted)}</b>
        </p>
      ) : null}
    </Modal>
  );
}

export default function TracePayments() {
  const { params, nonce } = useTab();
  const [side, setSide] = useState<Side>(() => sideOf(params.side));
  const [period, setPeriod] = useState<DateRangeValue>(() => defaultDateRange());
  const [party, setParty] = useState<{ id: number; label: string } | null>(null);
  const [amount, setAmount] = useState('');
  const [cheque, setCheque] = useState('');
  const [open, setOpen] = useState<Row | null>(null);

  const chooseSide = (next: Side) => {
    setSide(next);
    setParty(null);
  };
  useEffect(() => {
    if (params.side !== undefined) chooseSide(sideOf(params.side));
  }, [params.side, nonce]);

  const query = useMemo(
    () => ({
      from: period.from,
      to: period.to,
      ...(party ? { party_id: party.id } : {}),
      ...(amount.trim() ? { amount: amount.trim() } : {}),
      ...(cheque.trim() ? { cheque: cheque.trim() } : {}),
    }),
    [period, party, amount, cheque],
  );
  const answer = useList<{ data?: { rows?: Row[]; count?: number; total?: number } }>(`/query/payments/${side}`, query);
  const data = answer.data?.data;
  const rows = useMemo(
    () => (data?.rows ?? []).map((r) => ({ ...r, party_name: partyName(r.party), bills_adjusted: billsAdjusted(r.bills) })),
    [data],
  );

  return (
    <div className="page trace-payments">
      <PageHeader
        title={side === 'made' ? 'Trace Payment MADE' : 'Trace Payment Received'}
        sub={`${toNumber(data?.count)} entries · ₹${toNumber(data?.total).toFixed(2)}`}
      >
        <div className="pq-filters">
          <select className="input" aria-label="Side" value={side} onChange={(e) => chooseSide(sideOf(e.target.value))}>
            <option value="made">Payments made (suppliers)</option>
            <option value="received">Payments received (patients)</option>
          </select>
          <DateRange value={period} onChange={setPeriod} />
          <Combobox
            key={side}
            path={side === 'made' ? '/suppliers' : '/customers'}
            placeholder="Any party"
            aria-label="Party"
            value={party?.id ?? null}
            valueLabel={party?.label ?? null}
            onChange={(id, option) => setParty(id == null ? null : { id: Number(id), label: option?.label ?? `#${String(id)}` })}
          />
          {party ? (
            <button type="button" className="icon-btn" title="Clear" aria-label="Clear" onClick={() => setParty(null)}>
              <X size={14} />
            </button>
          ) : null}
          <input className="input" placeholder="Amount" aria-label="Amount" value={amount} onChange={(e) => setAmount(e.target.value)} />
          <input
            className="input"
            placeholder="Cheque / ref"
            aria-label="Cheque / ref"
            value={cheque}
            onChange={(e) => setCheque(e.target.value)}
          />
        </div>
      </PageHeader>
      {answer.isError ? (
        <ErrorState error={answer.error} onRetry={() => void answer.refetch()} />
      ) : !data ? (
        <Loading />
      ) : (
        <AutoTable rows={rows} id={`trace-${side}`} hide={HIDDEN} render={RENDER} onRowOpen={setOpen} />
      )}
      {open ? <PaymentDialog row={open} onClose={() => setOpen(null)} /> : null}
    </div>
  );
}
