// Every stock change of the active branch, newest first, filtered by item, batch, type and dates.
import { useEffect, useMemo, useState } from 'react';
import { usePaged } from '../../core/data';
import { useTab } from '../../core/workspace';
import { Combobox, DataTable, DateRange, PageHeader, defaultDateRange, pagedTableProps } from '../../kit';
import { movementCols } from '../stock-shared/StockCells';
import { MOVEMENT_TYPES, movementTypeLabel } from '../stock-shared/stock-rules';
import type { StockMovement } from '../stock-shared/stock-records';
import { applyMovementParams, movementQuery, type MovementFilters } from './movement-filters';
import '../stock-shared/stock.css';

export default function MovementsScreen() {
  const tab = useTab();
  const [filters, setFilters] = useState<MovementFilters>(() =>
    applyMovementParams({ item: null, batchId: null, type: '', range: defaultDateRange() }, tab.params),
  );
  const extra = useMemo(() => movementQuery(filters), [filters]);
  const paged = usePaged<StockMovement>('/inventory/movements', extra, { per_page: 50, dir: 'desc' });
  const { setPage } = paged;

  const change = (next: Partial<MovementFilters>) => {
    setFilters((f) => ({ ...f, ...next }));
    setPage(1);
  };

  // Opened again with parameters: they set the filters again.
  const { nonce } = tab;
  const { itemId, itemName, batchId, type } = tab.params;
  useEffect(() => {
    setFilters((f) => applyMovementParams(f, { itemId, itemName, batchId, type }));
    setPage(1);
  }, [nonce, itemId, itemName, batchId, type, setPage]);

  return (
    <div className="page stock-screen">
      <PageHeader title="Stock Movements" sub="Every stock change, newest first">
        <Combobox
          path="/items"
          placeholder="All items"
          value={filters.item?.id ?? null}
          valueLabel={filters.item?.label ?? null}
          allowClear
          aria-label="Item"
          onChange={(id, option) =>
            change({ item: id === null ? null : { id, label: option?.label ?? String(id) }, batchId: null })
          }
        />
        <select className="input" aria-label="Type" value={filters.type} onChange={(e) => change({ type: e.target.value })}>
          <option value="">All types</option>
          {MOVEMENT_TYPES.map((t) => (
            <option key={t} value={t}>
              {movementTypeLabel(t)}
            </option>
          ))}
        </select>
        <DateRange value={filters.range} onChange={(range) => change({ range })} />
        {filters.batchId !== null ? (
          <button type="button" className="chip" title="Clear batch filter" onClick={() => change({ batchId: null })}>
            Batch #{filters.batchId} ✕
          </button>
        ) : null}
      </PageHeader>
      <DataTable<StockMovement>
        {...pagedTableProps(paged)}
        search={undefined}
        columns={movementCols}
        tableId="inventory-movements"
        exportName="stock-movements"
        emptyText="No stock movements for these filters."
      />
    </div>
  );
}
