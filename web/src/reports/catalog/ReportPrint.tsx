// The A4 print of a report: the company's head, the report's label, period and print time,
// the table with its totals, and the row count.
import type { SessionCompany } from '../../core/session';
import { formatDate } from '../../kit';
import { extraLabel, formatCell, isNumeric, printPage, totalsRow, type CatalogReport, type ReportResult, type ReportRun } from './report-catalog';

export function ReportPrint({ report, run, result, company }: { report: CatalogReport; run: ReportRun; result: ReportResult; company?: SessionCompany | null }) {
  const columns = result.columns ?? [];
  const rows = result.rows ?? [];
  const page = printPage(columns.length);
  const totals = totalsRow(columns, result.totals);
  const fields = (company ?? {}) as Record<string, unknown>;
  const address = [fields.address, fields.city].filter((v) => typeof v === 'string' && v).join(', ');
  const extra = extraLabel(run);
  return (
    <div className="bill a4 report-print" style={page.width ? { width: page.width, fontSize: page.fontSize } : undefined}>
      <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12 }}>
        <div>
          <h1 style={{ margin: 0, fontSize: '16pt' }}>{String(fields.name ?? '')}</h1>
          {address ? <div>{address}</div> : null}
          {fields.gstin ? <div>GSTIN: {String(fields.gstin)}</div> : null}
        </div>
        <div style={{ textAlign: 'right' }}>
          <b>{report.label}</b>
          {extra ? <div>{extra}</div> : null}
          <div>
            Period: {formatDate(run.from)} to {formatDate(run.to)}
          </div>
          <div>Printed: {new Date().toLocaleString('en-IN')}</div>
        </div>
      </div>
      <table style={{ width: '100%', borderCollapse: 'collapse', marginTop: 8 }}>
        <thead>
          <tr>
            {columns.map((c) => (
              <th key={c.key} style={{ textAlign: isNumeric(c.type) ? 'right' : 'left', borderBottom: '1px solid #000' }}>
                {c.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, i) => (
            <tr key={i}>
              {columns.map((c) => (
                <td key={c.key} style={{ textAlign: isNumeric(c.type) ? 'right' : 'left' }}>
                  {formatCell(c.type, row[c.key])}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
        {totals ? (
          <tfoot>
            <tr>
              {totals.map((t, i) => (
                <td key={columns[i].key} style={{ textAlign: isNumeric(columns[i].type) ? 'right' : 'left', borderTop: '1px solid #000', fontWeight: 700 }}>
                  {t}
                </td>
              ))}
            </tr>
          </tfoot>
        ) : null}
      </table>
      <div style={{ fontSize: '10pt', marginTop: 6 }}>{rows.length} rows</div>
    </div>
  );
}
