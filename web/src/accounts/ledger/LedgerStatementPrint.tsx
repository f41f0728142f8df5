// The A4 statement of a ledger, printed through the browser's print dialog.
import type { Company, LedgerStatement } from '../../core/records';
import { formatDate, formatDrCr, formatNumber, humanize, toNumber } from '../../kit';
import { KIND_LABELS, ledgerTotals, type LedgerKind } from './ledger';

export interface LedgerStatementPrintProps {
  company: Partial<Company> | null | undefined;
  kind: LedgerKind;
  name: string;
  from: string;
  to: string;
  statement: LedgerStatement;
}

/** The company's address line: "{address}, {city} - {pincode}", only when it has an address. */
export function companyAddress(company: Partial<Company> | null | undefined): string {
  if (!company?.address) return '';
  return `${company.address}${company.city ? `, ${company.city}` : ''}${company.pincode ? ` - ${company.pincode}` : ''}`;
}

/** "Ph: {phone} · GSTIN: {gstin} · DL: {drug_licence_no}", each when present. */
export function companyContacts(company: Partial<Company> | null | undefined): string {
  const parts: string[] = [];
  if (company?.phone) parts.push(`Ph: ${company.phone}`);
  if (company?.gstin) parts.push(`GSTIN: ${company.gstin}`);
  if (company?.drug_licence_no) parts.push(`DL: ${company.drug_licence_no}`);
  return parts.join(' · ');
}

const amount = (value: unknown) => (toNumber(value) === 0 ? '' : formatNumber(value));

export function LedgerStatementPrint({ company, kind, name, from, to, statement }: LedgerStatementPrintProps) {
  const lines = Array.isArray(statement.lines) ? statement.lines : [];
  const totals = ledgerTotals(lines);
  const address = companyAddress(company);
  const contacts = companyContacts(company);
  return (
    <div className="ledger-print">
      <div className="ledger-print-head">
        <div>
          <h1>{company?.name ?? ''}</h1>
          {address ? <div>{address}</div> : null}
          {contacts ? <div>{contacts}</div> : null}
        </div>
        <div className="ledger-print-title">
          <h2>ACCOUNT STATEMENT</h2>
          <div>{`${KIND_LABELS[kind]}: ${name}`}</div>
          <div>{`Period: ${formatDate(from)} to ${formatDate(to)}`}</div>
        </div>
      </div>
      <table>
        <thead>
          <tr>
            <th>Date</th>
            <th>Voucher</th>
            <th>Type</th>
            <th>Particulars</th>
            <th className="num">Debit</th>
            <th className="num">Credit</th>
            <th className="num">Balance</th>
          </tr>
        </thead>
        <tbody>
          <tr>
            <td>{formatDate(from)}</td>
            <td colSpan={5}>
              <strong>Opening balance</strong>
            </td>
            <td className="num">{formatDrCr(statement.opening)}</td>
          </tr>
          {lines.map((line, i) => (
            <tr key={i}>
              <td>{formatDate(line.date)}</td>
              <td>{line.voucher_no}</td>
              <td>{humanize(line.voucher_type)}</td>
              <td>{line.narration ?? ''}</td>
              <td className="num">{amount(line.debit)}</td>
              <td className="num">{amount(line.credit)}</td>
              <td className="num">{formatDrCr(line.balance)}</td>
            </tr>
          ))}
        </tbody>
        <tfoot>
          <tr>
            <td colSpan={4}>
              <strong>Total</strong>
            </td>
            <td className="num">{formatNumber(totals.debit)}</td>
            <td className="num">{formatNumber(totals.credit)}</td>
            <td />
          </tr>
          <tr>
            <td colSpan={6}>
              <strong>Closing balance</strong>
            </td>
            <td className="num">
              <strong>{formatDrCr(statement.closing)}</strong>
            </td>
          </tr>
        </tfoot>
      </table>
      <p className="ledger-print-note">
        This is a computer generated statement. Dr = amount receivable / debit balance, Cr = payable / credit balance.
      </p>
    </div>
  );
}
