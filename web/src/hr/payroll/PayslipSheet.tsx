// One payslip on A5, printed through printHtml.
import { formatDate, formatNumber, formatQty, humanize } from '../../kit';
import { EARNINGS, payslipTotals, periodLabel, type Payslip } from './payroll-rules';

export interface PayslipCompany {
  name?: string | null;
  address?: unknown;
  phone?: unknown;
  gstin?: unknown;
}

const text = (v: unknown) => (typeof v === 'string' && v.trim() ? v : '');

const STYLE = `
.payslip { color: #000; font: 12px/1.35 system-ui, sans-serif; padding: 6mm; }
.payslip table { width: 100%; border-collapse: collapse; }
.payslip .ps-lines td, .payslip .ps-lines th { border: 1px solid #333; padding: 3px 6px; }
.payslip .ps-head { text-align: center; border-bottom: 2px solid #000; padding-bottom: 6px; margin-bottom: 8px; }
.payslip .ps-head h1 { font-size: 16px; margin: 0 0 2px; }
.payslip .ps-title { text-align: center; font-weight: 700; margin: 6px 0 8px; }
.payslip .ps-meta td { padding: 2px 0; border: 0; }
.payslip .num { text-align: right; }
.payslip .ps-net { font-weight: 700; font-size: 14px; margin-top: 10px; }
.payslip .ps-sign { display: flex; justify-content: space-between; margin-top: 36px; }
`;

export function PayslipSheet({ row, company, branchAddress }: { row: Payslip; company: PayslipCompany | null; branchAddress?: unknown }) {
  const { gross, deductions } = payslipTotals(row);
  const address = text(branchAddress) || text(company?.address);
  const contact = [text(company?.phone) && `Ph: ${text(company?.phone)}`, text(company?.gstin) && `GSTIN: ${text(company?.gstin)}`]
    .filter(Boolean)
    .join(' · ');
  const deductionLines: Array<[string, unknown]> = [
    ['Deductions', row.deductions],
    ['Advance', row.advance],
  ];
  return (
    <div className="payslip">
      <style>{STYLE}</style>
      <div className="ps-head">
        <h1>{company?.name ?? ''}</h1>
        {address ? <div>{address}</div> : null}
        {contact ? <div>{contact}</div> : null}
      </div>
      <div className="ps-title">PAYSLIP - {periodLabel(row.period)}</div>
      <table className="ps-meta">
        <tbody>
          <tr>
            <td>
              Employee: <b>{row.employee?.name ?? `#${row.employee_id}`}</b>
            </td>
            <td>Code: {row.employee?.employee_code ?? ''}</td>
          </tr>
          <tr>
            <td>Department: {row.employee?.department ?? ''}</td>
            <td>
              Days present: {formatQty(row.present_days)} / {formatQty(row.working_days)}
            </td>
          </tr>
          <tr>
            <td>Status: {humanize(String(row.status))}</td>
            <td>{row.status === 'paid' && row.paid_on ? `Paid on: ${formatDate(row.paid_on)}` : ''}</td>
          </tr>
        </tbody>
      </table>
      <table className="ps-lines" style={{ marginTop: 8 }}>
        <thead>
          <tr>
            <th>Earnings</th>
            <th className="num">Amount</th>
            <th>Deductions</th>
            <th className="num">Amount</th>
          </tr>
        </thead>
        <tbody>
          {EARNINGS.map((e, i) => (
            <tr key={e.key}>
              <td>{e.label}</td>
              <td className="num">{formatNumber(row[e.key])}</td>
              <td>{deductionLines[i]?.[0] ?? ''}</td>
              <td className="num">{deductionLines[i] ? formatNumber(deductionLines[i][1]) : ''}</td>
            </tr>
          ))}
          <tr>
            <td>
              <b>Gross earnings</b>
            </td>
            <td className="num">
              <b>{formatNumber(gross)}</b>
            </td>
            <td>
              <b>Total deductions</b>
            </td>
            <td className="num">
              <b>{formatNumber(deductions)}</b>
            </td>
          </tr>
        </tbody>
      </table>
      <div className="ps-net">Net salary: ₹ {formatNumber(row.net_salary)}</div>
      <div className="ps-sign">
        <span>Employee signature</span>
        <span>Authorised signatory</span>
      </div>
    </div>
  );
}
