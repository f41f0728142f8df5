// The month-by-month status of an item over a financial year.
import { useState } from 'react';
import { useList } from '../../core/data';
import type { Id } from '../../core/records';
import { Loading, formatQty } from '../../kit';
import { barWidths, type YearlyRow } from './item-query';

interface YearlyStatus {
  name: string;
  years: { year: Id; name: string }[];
  rows: YearlyRow[];
}

export function YearlyStatusTable({ itemId }: { itemId: Id }) {
  const [year, setYear] = useState('');
  const query = useList<{ data?: YearlyStatus }>(`/query/items/${itemId}/yearly`, { year: year || null });
  const data = query.data?.data;
  if (!data) return <Loading />;
  const bars = barWidths(data.rows);
  return (
    <div className="iq-yearly">
      <div className="toolbar">
        <select className="input input-sm" aria-label="Year" value={year} onChange={(e) => setYear(e.target.value)}>
          <option value="">{data.name}</option>
          {data.years.map((y) => (
            <option key={y.year} value={String(y.year)}>
              {y.name}
            </option>
          ))}
        </select>
        <button type="button" className="btn btn-sm" onClick={() => void query.refetch()}>
          Refresh
        </button>
      </div>
      <div className="dt-scroll">
        <table className="table">
          <thead>
            <tr>
              <th>Month</th>
              {['Opening', 'Purchase', 'Stock Out', 'Sales', 'Stock In', 'Closing'].map((h) => (
                <th key={h} className="num">
                  {h}
                </th>
              ))}
              <th style={{ width: 140 }} aria-label="Chart" />
            </tr>
          </thead>
          <tbody>
            {data.rows.map((r, i) => (
              <tr key={r.label}>
                <td>{r.label}</td>
                <td className="num">{formatQty(r.opening)}</td>
                <td className="num">{formatQty(r.purchase)}</td>
                <td className="num">{formatQty(r.stock_out)}</td>
                <td className="num">{formatQty(r.sales)}</td>
                <td className="num">{formatQty(r.stock_in)}</td>
                <td className="num">{formatQty(r.closing)}</td>
                <td>
                  <span className="iq-bars">
                    <span className="iq-bar iq-bar-purchase" style={{ width: bars[i].purchase }} title={`Purchase ${formatQty(r.purchase)}`} />
                    <span className="iq-bar iq-bar-sales" style={{ width: bars[i].sales }} title={`Sales ${formatQty(r.sales)}`} />
                  </span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
