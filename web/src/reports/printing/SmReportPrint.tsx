// The printed result: company, title, the period when the report has one, and the table with
// its totals.
import { formatDate } from '../../kit';
import { formatCell, isNumeric } from '../catalog/report-catalog';
import { formatTotal, type SmReportResult } from './sm-report';

export function SmReportPrint({
  company,
  result,
  period,
}: {
  company: string;
  result: SmReportResult;
  period: { from: string; to: string } | null;
}) {
  const columns = result.columns ?? [];
  const totals = result.totals && Object.keys(result.totals).length > 0 ? result.totals : null;
  const align = (type: string) => (isNumeric(type) ? 'right' : 'left');
  return (
    <div className="bill a4 sr-print">
      <h2 style={{ margin: 0 }}>{company}</h2>
      <h3 style={{ margin: '4px 0' }}>{result.title}</h3>
      {period ? (
        <div>
          From {formatDate(period.from)} to {formatDate(period.to)}
        </div>
      ) : null}
      <table style={{ width: '100%', borderCollapse: 'collapse', marginTop: 8 }}>
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c.key} style={{ textAlign: align(c.type), borderBottom: '1px solid #000' }}>
                {c.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {(result.rows ?? []).map((row, i) => (
            <tr key={i}>
              {columns.map((c) => (
                <td key={c.key} style={{ textAlign: align(c.type) }}>
                  {formatCell(c.type, row[c.key])}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
        {totals ? (
          <tfoot>
            <tr>
              {columns.map((c, i) => (
                <td key={c.key} style={{ textAlign: align(c.type), borderTop: '1px solid #000', fontWeight: 700 }}>
                  {i === 0 ? 'TOTALS' : c.key in totals ? formatTotal(columns, c.key, totals[c.key]) : ''}
                </td>
              ))}
            </tr>
          </tfoot>
        ) : null}
      </table>
    </div>
  );
}
