// The day report printed on A5, from the summary and the closing on view.
import { formatDate, formatDateTime, formatMoney, humanize, toNumber } from '../../kit';
import { countedNotes, entriesOf, reportWord, type DayCloseView } from './day-close';

export function DayCloseReport({ view, company, branch }: { view: DayCloseView; company: string; branch: string }) {
  const s = view.summary;
  const c = view.closing;
  if (!s) return null;
  const fromClosing = c?.status === 'closed';
  const cash = fromClosing
    ? { opening: c.opening_cash, in: c.cash_in, out: c.cash_out, expected: c.expected_cash }
    : { opening: s.cash.opening, in: s.cash.in, out: s.cash.out, expected: s.cash.expected };
  const modes = entriesOf(s.sales.by_mode);
  const others = [
    ...entriesOf(s.returns).map(([m, e]) => [`Return (${humanize(m)})`, e] as const),
    ...entriesOf(s.vouchers).map(([t, e]) => [`${humanize(t)} vouchers`, e] as const),
  ];
  return (
    <div className="day-report">
      <div className="day-report-head">
        <div>
          <h2>{company}</h2>
          <div>{branch}</div>
        </div>
        <div className="r">
          <b>DAY CLOSE REPORT</b>
          <div>Date: {formatDate(view.date)}</div>
          {c?.closed_at ? (
            <div>
              Closed: {formatDateTime(c.closed_at)}
              {c.closer?.name ? ` by ${c.closer.name}` : ''}
            </div>
          ) : null}
          {c?.status === 'reopened' ? <div>REOPENED{c.reopen_reason ? `: ${c.reopen_reason}` : ''}</div> : null}
        </div>
      </div>
      <table className="report-table">
        <tbody>
          <tr><td>Bills</td><td className="r">{s.sales.bills}</td></tr>
          <tr><td>Net sales</td><td className="r">{formatMoney(s.sales.net)}</td></tr>
          <tr><td>Taxable / tax</td><td className="r">{`${formatMoney(s.sales.taxable)} / ${formatMoney(s.sales.tax)}`}</td></tr>
          <tr><td>Discount</td><td className="r">{formatMoney(s.sales.discount)}</td></tr>
          <tr><td>Credit sales</td><td className="r">{formatMoney(s.sales.credit)}</td></tr>
          <tr><td>Cancelled bills</td><td className="r">{s.sales.cancelled}</td></tr>
        </tbody>
      </table>
      {modes.length > 0 ? (
        <>
          <h4>Payment modes</h4>
          <table className="report-table">
            <thead><tr><th>Mode</th><th className="r">Count</th><th className="r">Amount</th></tr></thead>
            <tbody>
              {modes.map(([m, e]) => (
                <tr key={m}><td>{humanize(m)}</td><td className="r">{e.count}</td><td className="r">{formatMoney(e.amount)}</td></tr>
              ))}
            </tbody>
          </table>
        </>
      ) : null}
      {others.length > 0 ? (
        <>
          <h4>Returns &amp; vouchers</h4>
          <table className="report-table">
            <tbody>
              {others.map(([label, e]) => (
                <tr key={label}><td>{label}</td><td className="r">{e.count}</td><td className="r">{formatMoney(e.amount)}</td></tr>
              ))}
            </tbody>
          </table>
        </>
      ) : null}
      <h4>Purchases</h4>
      <div className="report-line">
        <span>{s.purchases.bills} bills</span> <span>Net {formatMoney(s.purchases.net)}</span> <span>Paid {formatMoney(s.purchases.paid)}</span>
      </div>
      <h4>Cash</h4>
      <table className="report-table">
        <tbody>
          <tr><td>Opening cash</td><td className="r">{formatMoney(cash.opening)}</td></tr>
          <tr><td>+ Cash in</td><td className="r">{formatMoney(cash.in)}</td></tr>
          <tr><td>− Cash out</td><td className="r">{formatMoney(cash.out)}</td></tr>
          <tr><td>Expected cash</td><td className="r">{formatMoney(cash.expected)}</td></tr>
          {c ? (
            <>
              <tr><td>Counted cash</td><td className="r">{formatMoney(c.counted_cash)}</td></tr>
              <tr><td>Difference ({reportWord(c.difference)})</td><td className="r">{formatMoney(c.difference)}</td></tr>
            </>
          ) : null}
        </tbody>
      </table>
      {c && countedNotes(c.denominations).length > 0 ? (
        <table className="report-table">
          <thead><tr><th>Note</th><th className="r">Count</th><th className="r">Amount</th></tr></thead>
          <tbody>
            {countedNotes(c.denominations).map((n) => (
              <tr key={n.value}><td>₹{n.value}</td><td className="r">{n.count}</td><td className="r">{formatMoney(n.amount)}</td></tr>
            ))}
          </tbody>
        </table>
      ) : null}
      {c?.notes ? <p>Notes: {c.notes}</p> : null}
      {toNumber(s.sales.flagship_bills) > 0 ? <p className="small">{s.sales.flagship_bills} flagship bill(s) not counted in sales.</p> : null}
      <div className="report-signs">
        <span>Cashier</span>
        <span>Manager</span>
      </div>
    </div>
  );
}
