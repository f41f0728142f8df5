import { CalendarCheck, Printer, Search } from 'lucide-react';
import { useAuth } from '../../../core/session';
import { useWorkspace, type TabParams } from '../../../core/workspace';
import { Kbd, formatKey, useShortcutApi } from '../../../kit';
import { toolbarDate } from './toolbar-date';

export interface ToolbarProps {
  onSearch: () => void;
}

const CHIPS: ReadonlyArray<{ label: string; action: string; module: string; params?: TabParams }> = [
  { label: 'New', action: 'newMaster', module: 'items', params: { mode: 'new' } },
  { label: 'Stock', action: 'stock', module: 'stock' },
  { label: 'Purchase', action: 'purchaseHistory', module: 'purchase-history' },
  { label: 'Sales', action: 'salesHistory', module: 'sales-history' },
];

/** The strip above the workspace: the search button, quick chips, today and the financial year. */
export function Toolbar({ onSearch }: ToolbarProps) {
  const { keyFor, trigger } = useShortcutApi();
  const { modules, canOpen, open } = useWorkspace();
  const { session } = useAuth();
  const dayClose = modules['day-close'];
  const searchKey = formatKey(keyFor('search'));
  const printKey = formatKey(keyFor('print'));
  return (
    <div className="toolbar" role="toolbar" aria-label="Toolbar">
      <button type="button" className="btn btn-sm global-search" title={`Global search (${searchKey})`} onClick={onSearch}>
        <Search size={14} aria-hidden="true" />
        <span className="grow">Search medicine, generic, supplier, customer…</span>
        <Kbd action="search" />
      </button>
      <div className="chips">
        {CHIPS.map((chip) => {
          const key = formatKey(keyFor(chip.action));
          return (
            <button
              key={chip.label}
              type="button"
              className="chip"
              title={`${chip.label} (${key})`}
              onClick={() => open(chip.module, chip.params)}
            >
              {chip.label} <Kbd action={chip.action} />
            </button>
          );
        })}
        {dayClose && canOpen(dayClose) ? (
          <button type="button" className="chip" title="Night account closing" onClick={() => open('day-close')}>
            <CalendarCheck size={12} aria-hidden="true" /> Day Close
          </button>
        ) : null}
        <button
          type="button"
          className="chip"
          title={`Print (${printKey}) - works inside billing & reports`}
          onClick={() => trigger('print')}
        >
          <Printer size={12} aria-hidden="true" /> Print <Kbd action="print" />
        </button>
      </div>
      <span className="grow" />
      <span className="toolbar-date">{toolbarDate(new Date())}</span>
      <span className="toolbar-date muted">{`Financial Year: ${session?.financial_year?.name || '-'}`}</span>
    </div>
  );
}
