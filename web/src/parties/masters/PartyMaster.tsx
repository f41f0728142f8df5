// What customers and suppliers share on MasterCrud: the balance column the server offers, the
// muted inactive rows and the ledger action.
import { BookOpen } from 'lucide-react';
import { useMemo, type ReactNode } from 'react';
import { useList, type Params } from '../../core/data';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import { MasterCrud, isCatalogRow, type Column, type FormField, type MasterRow } from '../../kit';
import { balanceColumnKey } from '../party-rules';
import { STATUS_COLUMN, balanceColumn, mutedUnlessActive } from './party-columns';

export interface PartyMasterProps {
  title: string;
  entity: string;
  path: '/customers' | '/suppliers';
  partyType: 'customer' | 'supplier';
  fields: readonly FormField[];
  columns: readonly Column<MasterRow>[];
  catalog?: boolean;
  extraParams?: Params;
  filters?: ReactNode;
}

const PROBE: Params = { per_page: 1 };

export function PartyMaster({ title, entity, path, partyType, fields, columns, catalog, extraParams, filters }: PartyMasterProps) {
  const { can } = useAuth();
  const tab = useTab();
  // One row of the same list tells which running figure the server keeps.
  const probe = useList<{ data?: MasterRow[] }>(path, PROBE);
  const key = probe.isError ? null : balanceColumnKey(probe.data?.data?.[0]);
  const allColumns = useMemo(
    () => [...columns, ...(key ? [balanceColumn(key)] : []), STATUS_COLUMN],
    [columns, key],
  );
  const mayLedger = can('accounts.view');
  const rowActions = (row: MasterRow) =>
    mayLedger && !isCatalogRow(row) ? (
      <button
        type="button"
        className="icon-btn"
        title="Ledger (F5)"
        aria-label="Ledger (F5)"
        onClick={() => tab.open('ledger', { partyType, partyId: row.id, partyName: row.name })}
      >
        <BookOpen size={14} />
      </button>
    ) : null;
  return (
    <MasterCrud
      title={title}
      entity={entity}
      path={path}
      fields={fields}
      columns={allColumns}
      managePermission="masters.manage"
      formSize="xl"
      catalog={catalog}
      extraParams={extraParams}
      filters={filters}
      rowActions={rowActions}
      rowClassName={mutedUnlessActive}
    />
  );
}
