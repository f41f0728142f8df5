// The tools over the books and the sign-ins: the transaction lock, the books check and the
// systems in use.
import { useState } from 'react';
import { useList } from '../../core/data';
import { apiClient } from '../../core/http';
import { useTab } from '../../core/workspace';
import { AutoTable, ErrorState, Field, Loading, formatDate, formatDateTime, today } from '../../kit';
import { useToolAction } from './use-tool-action';
import { PARTY_COLUMNS, SESSION_COLUMNS, VOUCHER_COLUMNS, columnsFirst, rupees } from './utilities';

interface LockInfo {
  lock_date?: string | null;
  lock_set_at?: string | null;
}

export function LockTool() {
  const query = useList<{ data?: LockInfo }>('/utilities/lock');
  const stored = query.data?.data;
  // The field starts with the stored date and follows it after each load.
  const [typed, setTyped] = useState<{ for: string | null | undefined; date: string } | null>(null);
  const date = typed && typed.for === stored?.lock_date ? typed.date : (stored?.lock_date ?? '');
  const { busy, run } = useToolAction();

  const send = (lockDate: string | null) =>
    run(async () => {
      await apiClient.post('/utilities/lock', { lock_date: lockDate });
      setTyped(null);
      void query.refetch();
      return lockDate ? `Entries up to ${formatDate(lockDate)} are locked` : 'Lock removed';
    });

  if (query.error) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!query.data) return <Loading />;
  return (
    <div className="util-tool">
      <p>
        No bill, purchase, voucher or stock entry dated on or before the lock date can be created, edited or cancelled - use it after the accounts /
        GST returns are filed.
      </p>
      <div className="util-row">
        <Field label="Lock transactions up to">
          <input className="input" type="date" max={today()} value={date} onChange={(e) => setTyped({ for: stored?.lock_date, date: e.target.value })} />
        </Field>
        <button type="button" className="btn btn-primary" disabled={busy || date === ''} onClick={() => void send(date)}>
          Lock
        </button>
        {stored?.lock_date ? (
          <button type="button" className="btn" disabled={busy} onClick={() => void send(null)}>
            Remove lock
          </button>
        ) : null}
      </div>
      {stored?.lock_date ? (
        <p className="muted">
          Currently locked up to {formatDate(stored.lock_date)}
          {stored.lock_set_at ? ` (set ${formatDateTime(stored.lock_set_at)})` : ''}.
        </p>
      ) : null}
    </div>
  );
}

interface LedgerCheck {
  balanced?: boolean;
  vouchers?: number;
  total_debit?: number | string;
  total_credit?: number | string;
  unbalanced?: Array<Record<string, unknown>>;
  party_differences?: Array<Record<string, unknown>>;
  note?: string;
}

export function LedgerTool() {
  const query = useList<{ data?: LedgerCheck }>('/utilities/verify-ledger');
  const check = query.data?.data;
  if (query.error) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!check || query.isFetching) return <Loading />;
  const unbalanced = check.unbalanced ?? [];
  const differences = check.party_differences ?? [];
  return (
    <div className="util-tool">
      <p>
        <strong>{check.balanced ? 'Books are balanced.' : 'Books are NOT balanced - see below.'}</strong>{' '}
        {check.vouchers ?? 0} vouchers · Debit {rupees(check.total_debit)} · Credit {rupees(check.total_credit)}
      </p>
      <p className="muted">Quillmere posts every ledger from the vouchers directly, so nothing needs re-creating; this check lists anything that does not add up.</p>
      {unbalanced.length > 0 ? (
        <>
          <h4>Unbalanced vouchers</h4>
          <AutoTable id="unbalanced" rows={columnsFirst(unbalanced, VOUCHER_COLUMNS)} />
        </>
      ) : null}
      {differences.length > 0 ? (
        <>
          <h4>Patient ledger vs unpaid bills</h4>
          {check.note ? <p className="muted">{check.note}</p> : null}
          <AutoTable id="party-diff" rows={columnsFirst(differences, PARTY_COLUMNS)} hide={['party_id']} />
        </>
      ) : null}
      <div>
        <button type="button" className="btn" onClick={() => void query.refetch()}>
          Check again
        </button>
      </div>
    </div>
  );
}

interface Systems {
  count?: number;
  minutes?: number;
  sessions?: Array<Record<string, unknown>>;
}

export const SYSTEMS_POLL_MS = 30_000;

export function SystemsTool() {
  // Asked again every 30 s while the tool is shown in the tab on view.
  const { active } = useTab();
  const query = useList<{ data?: Systems }>('/utilities/systems', null, active ? { refetchInterval: SYSTEMS_POLL_MS } : {});
  const systems = query.data?.data;
  if (query.error) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!systems) return <Loading />;
  return (
    <div className="util-tool">
      <p>
        <strong>{systems.count ?? 0}</strong> logins active in the last {systems.minutes ?? 15} minutes.
      </p>
      <AutoTable id="systems" rows={columnsFirst(systems.sessions ?? [], SESSION_COLUMNS)} hide={['id']} />
    </div>
  );
}
