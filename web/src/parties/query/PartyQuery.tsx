// The party look-ups: what a patient bought and owes, what was bought from a supplier, what
// the shop bought of a company's products. The server chooses the columns.
import { useEffect, useMemo, useState } from 'react';
import { useList } from '../../core/data';
import { stripShortcutHints } from '../../core/http';
import type { Id } from '../../core/records';
import { useTab } from '../../core/workspace';
import { AutoTable, Combobox, DateRange, ErrorState, Loading, PageHeader, SubTabs, type DateRangeValue } from '../../kit';
import { queryDefaultPeriod, queryRows, totalLabel, totalText } from '../party-rules';
import { BillItemsDialog } from './BillItemsDialog';
import '../parties.css';

export type QueryKind = 'patient' | 'supplier' | 'company';
type View = 'purchase' | 'claims' | 'returns' | 'agencies';
type Row = Record<string, unknown>;

const KINDS: Record<QueryKind, { title: string; path: string; picker: string; placeholder: string; word: string }> = {
  patient: { title: 'Patient details', path: '/query/patients', picker: '/customers', placeholder: 'Patient (F1 help)…', word: 'patient' },
  supplier: { title: 'Supplier details', path: '/query/suppliers', picker: '/suppliers', placeholder: 'Supplier…', word: 'supplier' },
  company: { title: 'Company details', path: '/query/companies', picker: '/manufacturers', placeholder: 'Company…', word: 'company' },
};

const VIEWS: { value: View; label: string }[] = [
  { value: 'purchase', label: 'Purchase' },
  { value: 'claims', label: 'Claims' },
  { value: 'returns', label: 'Claim Inv / PurRtn' },
  { value: 'agencies', label: 'Agencies' },
];

const HIDDEN = ['id', 'key', 'doc', 'supplier_id', 'manufacturer_id'];
const SUPPLIER_HIDDEN = ['supplier_id'];

interface QueryResult {
  party?: Row | null;
  company?: Row | null;
  totals?: Record<string, unknown> | null;
  suppliers?: Row[] | null;
  [key: string]: unknown;
}

function idParam(value: unknown): Id | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : NaN;
  return Number.isInteger(n) && n > 0 ? n : null;
}

const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));

function PartyCard({ party, totals }: { party: Row; totals: Record<string, unknown> }) {
  const facts = [
    text(party.address),
    text(party.phone),
    text(party.gstin),
    party.our_code ? `Our code: ${text(party.our_code)}` : '',
  ].filter((f) => f !== '');
  return (
    <div className="card pq-card">
      <div className="card-title">
        {text(party.name)} {party.code ? <span className="muted">({text(party.code)})</span> : null}
      </div>
      {facts.length ? <div className="muted small">{facts.join(' · ')}</div> : null}
      <div className="pq-totals">
        {Object.entries(totals).map(([key, value]) => (
          <span key={key}>
            {totalLabel(key)}: <b>{totalText(value)}</b>
          </span>
        ))}
      </div>
    </div>
  );
}

export function PartyQuery({ kind }: { kind: QueryKind }) {
  const info = KINDS[kind];
  const { params, nonce } = useTab();
  const [party, setParty] = useState<{ id: Id; label: string } | null>(() => {
    const id = idParam(params.id);
    return id ? { id, label: `#${id}` } : null;
  });
  useEffect(() => {
    const id = idParam(params.id);
    if (id) setParty({ id, label: `#${id}` });
  }, [params.id, nonce]);
  const [period, setPeriod] = useState<DateRangeValue>(() => queryDefaultPeriod());
  const [status, setStatus] = useState<'all' | 'outstanding'>('all');
  const [view, setView] = useState<View>('purchase');
  const [bill, setBill] = useState<Id | null>(null);

  const queryParams = useMemo(
    () => ({
      from: period.from,
      to: period.to,
      ...(kind !== 'company' ? { status } : {}),
      ...(kind === 'supplier' ? { view } : {}),
    }),
    [period, status, view, kind],
  );
  const answer = useList<{ data?: QueryResult }>(party ? `${info.path}/${String(party.id)}` : null, queryParams);
  const data = answer.data?.data;
  const rows = queryRows(data);
  const card = (kind === 'company' ? data?.company : data?.party) ?? null;
  const suppliers = kind === 'company' ? (data?.suppliers ?? []) : [];
  const tableView = kind === 'supplier' ? view : 'purchase';

  return (
    <div className="page party-query">
      <PageHeader
        title={info.title}
        sub={kind === 'supplier' ? <SubTabs<View> value={view} onChange={setView} items={VIEWS} /> : undefined}
      >
        <div className="pq-filters">
          <Combobox
            path={info.picker}
            placeholder={stripShortcutHints(info.placeholder)}
            autoFocus
            aria-label={info.word}
            value={party?.id ?? null}
            valueLabel={party && party.label === `#${String(party.id)}` && card?.name ? text(card.name) : (party?.label ?? null)}
            onChange={(id, option) => setParty(id == null ? null : { id: Number(id), label: option?.label ?? `#${String(id)}` })}
          />
          <DateRange value={period} onChange={setPeriod} />
          {kind !== 'company' ? (
            <select
              className="input"
              aria-label="Status"
              value={status}
              onChange={(e) => setStatus(e.target.value === 'outstanding' ? 'outstanding' : 'all')}
            >
              <option value="all">All</option>
              <option value="outstanding">Outstanding</option>
            </select>
          ) : null}
        </div>
      </PageHeader>
      {!party ? (
        <div className="muted">Choose a {info.word}.</div>
      ) : answer.isError ? (
        <ErrorState error={answer.error} onRetry={() => void answer.refetch()} />
      ) : !data ? (
        <Loading />
      ) : (
        <>
          {card ? <PartyCard party={card} totals={data.totals ?? {}} /> : null}
          <AutoTable
            rows={rows}
            id={`query-${kind}-${tableView}`}
            hide={HIDDEN}
            onRowOpen={kind === 'patient' ? (row) => setBill(idParam(row.id)) : undefined}
          />
          {suppliers.length ? (
            <>
              <h3 className="pq-heading">Suppliers</h3>
              <AutoTable rows={suppliers} id="query-company-suppliers" hide={SUPPLIER_HIDDEN} />
            </>
          ) : null}
        </>
      )}
      {bill != null ? <BillItemsDialog saleId={bill} onClose={() => setBill(null)} /> : null}
    </div>
  );
}
