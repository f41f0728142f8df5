// One voucher with its lines, read-only.
import { useOne } from '../../core/data';
import type { Voucher } from '../../core/records';
import { Badge, ErrorState, Loading, Modal, formatDate, formatNumber, humanize, toNumber } from '../../kit';
import { lineAccount, lineTotals } from './vouchers';

const amount = (value: unknown) => (toNumber(value) === 0 ? '' : formatNumber(value));

export function VoucherDetail({ id, onClose }: { id: number; onClose: () => void }) {
  const query = useOne<Voucher>('/vouchers', id);
  const v = query.data;
  const lines = v && Array.isArray(v.lines) ? v.lines : [];
  const totals = lineTotals(lines);
  return (
    <Modal open onClose={onClose} size="lg" title={v ? `${humanize(v.voucher_type)} voucher ${v.voucher_no}` : 'Voucher'}>
      {query.isError ? (
        <ErrorState error={query.error} onRetry={() => void query.refetch()} />
      ) : !v ? (
        <Loading />
      ) : (
        <div className="voucher-detail">
          <div className="voucher-meta">
            <span>
              <span className="muted">Date </span>
              {formatDate(v.entry_date)}
            </span>
            <span>
              <span className="muted">Type </span>
              {humanize(v.voucher_type)}
            </span>
            <span>
              <span className="muted">Total </span>
              <span className="money">{formatNumber(v.total)}</span>
            </span>
            {v.is_reversed ? <Badge tone="red">reversed</Badge> : null}
          </div>
          {v.narration ? <div className="voucher-narration-box">{v.narration}</div> : null}
          <table className="table">
            <thead>
              <tr>
                <th>Account</th>
                <th>Narration</th>
                <th className="num">Debit</th>
                <th className="num">Credit</th>
              </tr>
            </thead>
            <tbody>
              {lines.map((line, i) => (
                <tr key={line.id ?? i}>
                  <td>
                    {lineAccount(line)}
                    {line.account?.code ? <small className="mono muted"> {line.account.code}</small> : null}
                  </td>
                  <td className="muted">{line.narration ?? ''}</td>
                  <td className="num">{amount(line.debit)}</td>
                  <td className="num">{amount(line.credit)}</td>
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr>
                <td colSpan={2}>
                  <strong>Total</strong>
                </td>
                <td className="num">
                  <strong>{formatNumber(totals.debit)}</strong>
                </td>
                <td className="num">
                  <strong>{formatNumber(totals.credit)}</strong>
                </td>
              </tr>
            </tfoot>
          </table>
        </div>
      )}
    </Modal>
  );
}
