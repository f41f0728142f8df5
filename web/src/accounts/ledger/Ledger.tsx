// The ledger of a customer, supplier or account over a period: opening, postings with their
// running balance, closing; exported, printed, downloaded as PDF or sent.
import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../core/http';
import type { LedgerStatement } from '../../core/records';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  Combobox,
  DateRange,
  ErrorState,
  Field,
  Kbd,
  LedgerBalance,
  Loading,
  PageHeader,
  PdfButton,
  SendDialog,
  Spinner,
  SubTabs,
  downloadCsv,
  formatDate,
  formatNumber,
  humanize,
  printHtml,
  today,
  toNumber,
  useShortcut,
  useToast,
  type ComboOption,
  type ComboboxHandle,
} from '../../kit';
import {
  KIND_LABELS,
  LEDGER_KINDS,
  NO_CHOICE,
  defaultLedgerPeriod,
  ledgerCsv,
  ledgerFromParams,
  sourceOf,
  statementPath,
  statementTotals,
  type LedgerChoice,
  type LedgerKind,
  type LedgerParty,
} from './ledger';
import { LedgerStatementPrint } from './LedgerStatementPrint';
import { useStatementPages } from './statement-pages';
import { useRowWindow } from './windowed-rows';
import './ledger.css';

const TAB_LABELS: Readonly<Record<LedgerKind, string>> = {
  customer: 'Customer Ledger',
  supplier: 'Supplier Ledger',
  account: 'Account Ledger',
};

const PICKER_PATHS: Readonly<Record<LedgerKind, string>> = {
  customer: '/customers',
  supplier: '/suppliers',
  account: '/accounts',
};

const ACCOUNT_PICKER_PARAMS = { include_parties: 1, per_page: 30 };

interface PickerRow {
  id: number;
  name?: string;
  code?: string | null;
  phone?: string | null;
  city?: string | null;
}

/** Under each name: the account's code, or the party's phone, else its city. */
function pickerOption(kind: LedgerKind) {
  return (row: PickerRow): ComboOption<PickerRow> => ({
    id: row.id,
    label: row.name ?? `#${row.id}`,
    sub: (kind === 'account' ? row.code : row.phone || row.city) ?? '',
    raw: row,
  });
}

const amountCell = (value: unknown) => (toNumber(value) === 0 ? '' : formatNumber(value));

export default function Ledger() {
  const tab = useTab();
  const { session, can } = useAuth();
  const [kind, setKind] = useState<LedgerKind>('customer');
  const [choice, setChoice] = useState<LedgerChoice>(NO_CHOICE);
  const [period, setPeriod] = useState(() => defaultLedgerPeriod(session?.financial_year?.start_date, today()));
  const [sending, setSending] = useState(false);
  const pickerRef = useRef<ComboboxHandle>(null);
  const party: LedgerParty | null = choice[kind];

  // Tab parameters: applied each time the tab is opened with them.
  const { params, nonce } = tab;
  useEffect(() => {
    const chosen = ledgerFromParams(params);
    if (!chosen) return;
    setKind(chosen.kind);
    setChoice((c) => ({ ...c, [chosen.kind]: chosen.party }));
    // Applied when the tab is (re)opened with parameters, not on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nonce]);

  const { setTitle } = tab;
  useEffect(() => setTitle(party ? `Ledger · ${party.name}` : 'Ledger'), [setTitle, party]);

  // The picker takes the focus while nothing is chosen.
  useEffect(() => {
    if (!party && tab.active) {
      const timer = setTimeout(() => pickerRef.current?.focus(), 20);
      return () => clearTimeout(timer);
    }
  }, [party, kind, tab.active]);

  const path = party ? statementPath(kind, party.id) : null;
  const scrollRef = useRef<HTMLDivElement>(null);
  // The table draws the rows near its visible part; their pages are read as they come into view.
  const [drawn, setDrawn] = useState({ start: 0, end: 0 });
  const pages = useStatementPages(path, period, drawn);
  const { query, statement } = pages;
  const rows = useRowWindow(statement ? pages.total : 0, scrollRef);
  useEffect(() => setDrawn((d) => (d.start === rows.start && d.end === rows.end ? d : { start: rows.start, end: rows.end })), [rows.start, rows.end]);
  const totals = statement ? statementTotals(statement) : { debit: 0, credit: 0 };
  const isParty = kind !== 'account';
  const toast = useToast();

  const choose = (next: LedgerParty | null) => setChoice((c) => ({ ...c, [kind]: next }));

  // CSV and print hold every line of the period.
  const withWhole = (use: (whole: LedgerStatement, name: string) => void) => {
    if (!statement || !party) return false;
    const name = party.name;
    pages.whole().then(
      (whole) => use(whole, name),
      (error: unknown) => toast.error(errorMessage(error)),
    );
  };
  const exportCsv = () =>
    withWhole((whole, name) => {
      const csv = ledgerCsv(whole, name, period.from, period.to);
      downloadCsv(csv.fileName, csv.header, csv.rows);
    });
  const print = () =>
    withWhole((whole, name) =>
      printHtml(
        <LedgerStatementPrint company={session?.company} kind={kind} name={name} from={period.from} to={period.to} statement={whole} />,
        { pageSize: 'A4', margin: '8mm', title: `Statement ${name}` },
      ),
    );

  const focusPicker = () => pickerRef.current?.focus();
  useShortcut('ledger', focusPicker);
  useShortcut('search', focusPicker);
  useShortcut('print', print);

  const openVoucher = () => {
    if (!party || !isParty) return;
    tab.open(
      'voucher-entry',
      { type: kind === 'customer' ? 'receipt' : 'payment', partyType: kind, partyId: party.id, partyName: party.name },
      { newInstance: true },
    );
  };

  const actions = (
    <>
      {isParty && can('accounts.voucher') ? (
        <button type="button" className="btn" disabled={!party} onClick={openVoucher}>
          {kind === 'customer' ? 'Receive payment' : 'Pay'}
        </button>
      ) : null}
      <button type="button" className="btn" disabled={!statement} onClick={() => exportCsv()}>
        CSV
      </button>
      <button type="button" className="btn" disabled={!statement} onClick={() => print()}>
        Print <Kbd action="print" />
      </button>
      {isParty && party && statement ? (
        <PdfButton path={`${statementPath(kind, party.id)}/pdf`} params={{ from: period.from, to: period.to }} name={`statement-${party.name}.pdf`} />
      ) : null}
      {isParty && party && can('documents.send') ? (
        <button type="button" className="btn" onClick={() => setSending(true)}>
          Send statement
        </button>
      ) : null}
    </>
  );

  return (
    <div className="page ledger">
      <PageHeader title="Ledger" actions={actions} />
      <SubTabs<LedgerKind> value={kind} onChange={setKind} items={LEDGER_KINDS.map((k) => ({ value: k, label: TAB_LABELS[k] }))} />
      <div className="ledger-filters">
        <Field
          label={
            <>
              {KIND_LABELS[kind]} <Kbd action="ledger" />
            </>
          }
          className="ledger-party"
        >
          <Combobox<PickerRow>
            key={kind}
            ref={pickerRef}
            aria-label={KIND_LABELS[kind]}
            path={PICKER_PATHS[kind]}
            params={kind === 'account' ? ACCOUNT_PICKER_PARAMS : undefined}
            toOption={pickerOption(kind)}
            placeholder={`Search ${kind}…`}
            value={party?.id ?? null}
            valueLabel={party?.name ?? ''}
            onChange={(id, option) => choose(id === null ? null : { id: Number(id), name: option?.label ?? `#${String(id)}` })}
          />
        </Field>
        <Field
          label={
            <>
              Period <Kbd action="date" />
            </>
          }
        >
          <DateRange value={period} onChange={setPeriod} />
        </Field>
        {party && query.isFetching ? <Spinner /> : null}
      </div>

      {!party ? (
        <div className="state state-empty">{`Select a ${kind} to view the ledger.`}</div>
      ) : query.isError ? (
        <ErrorState error={query.error} onRetry={() => void query.refetch()} />
      ) : !statement ? (
        <Loading />
      ) : (
        <>
          <div className="ledger-summary card" data-testid="ledger-summary">
            <span>
              <span className="muted">Opening </span>
              <LedgerBalance value={statement.opening} />
            </span>
            <span>
              <span className="muted">Debit </span>
              <span className="money">{formatNumber(totals.debit)}</span>
            </span>
            <span>
              <span className="muted">Credit </span>
              <span className="money">{formatNumber(totals.credit)}</span>
            </span>
            <span className="ledger-closing">
              <span className="muted">Closing </span>
              <LedgerBalance value={statement.closing} />
            </span>
          </div>
          <div className="dt-scroll ledger-scroll" ref={scrollRef}>
            <table className="table ledger-table">
              <thead>
                <tr>
                  <th style={{ width: 96 }}>Date</th>
                  <th style={{ width: 130 }}>Voucher no.</th>
                  <th style={{ width: 120 }}>Type</th>
                  <th>Narration</th>
                  <th className="num">Debit</th>
                  <th className="num">Credit</th>
                  <th className="num">Balance</th>
                </tr>
              </thead>
              <tbody>
                <tr className="row-muted">
                  <td>{formatDate(period.from)}</td>
                  <td colSpan={3}>
                    <strong>Opening balance</strong>
                  </td>
                  <td />
                  <td />
                  <td className="num">
                    <LedgerBalance value={statement.opening} />
                  </td>
                </tr>
                {rows.before > 0 ? <tr aria-hidden style={{ height: rows.before }} /> : null}
                {Array.from({ length: rows.end - rows.start }, (_, at) => {
                  const i = rows.start + at;
                  const line = pages.lineAt(i);
                  if (!line)
                    return (
                      <tr key={i} data-line={i} className="ledger-pending" aria-busy="true">
                        <td colSpan={7} />
                      </tr>
                    );
                  const source = sourceOf(line);
                  const linked = line.reference_id !== null && line.reference_id !== undefined && line.reference_id !== 0;
                  return (
                    <tr
                      key={i}
                      data-line={i}
                      className={linked ? 'clickable' : undefined}
                      title={linked ? 'Double-click to open the source document' : undefined}
                      onDoubleClick={() => {
                        if (source) tab.open(source.module, source.params);
                      }}
                    >
                      <td>{formatDate(line.date)}</td>
                      <td className="mono">{line.voucher_no}</td>
                      <td>{humanize(line.voucher_type)}</td>
                      <td>{line.narration ?? ''}</td>
                      <td className="num">{amountCell(line.debit)}</td>
                      <td className="num">{amountCell(line.credit)}</td>
                      <td className="num">
                        <LedgerBalance value={line.balance} />
                      </td>
                    </tr>
                  );
                })}
                {rows.after > 0 ? <tr aria-hidden style={{ height: rows.after }} /> : null}
                {pages.total === 0 ? (
                  <tr>
                    <td colSpan={7} className="muted ledger-empty">
                      No transactions in this period.
                    </td>
                  </tr>
                ) : null}
              </tbody>
              <tfoot>
                <tr>
                  <td colSpan={4}>
                    <strong>Total</strong>
                  </td>
                  <td className="num">
                    <strong>{formatNumber(totals.debit)}</strong>
                  </td>
                  <td className="num">
                    <strong>{formatNumber(totals.credit)}</strong>
                  </td>
                  <td />
                </tr>
                <tr>
                  <td colSpan={6}>
                    <strong>Closing balance</strong>
                  </td>
                  <td className="num">
                    <strong>
                      <LedgerBalance value={statement.closing} />
                    </strong>
                  </td>
                </tr>
              </tfoot>
            </table>
          </div>
        </>
      )}
      {isParty && party ? (
        <SendDialog
          open={sending}
          onClose={() => setSending(false)}
          base={statementPath(kind, party.id)}
          title={`Send statement - ${party.name}`}
          extra={{ from_date: period.from, to_date: period.to }}
        />
      ) : null}
    </div>
  );
}
