// Stock checking by scanning: the branch's count sheets, and the sheet being counted.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { invalidatePrefixes, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { Id } from '../../core/records';
import { Badge, DataTable, PageHeader, pagedTableProps, useToast, type BadgeTone, type Column } from '../../kit';
import type { StockCheckSheet } from './stock-check';
import { StockCheckSheetModal } from './StockCheckSheetModal';
import './stock-check.css';

export function sheetTone(status: string): BadgeTone {
  if (status === 'posted') return 'green';
  if (status === 'draft') return 'yellow';
  return 'red';
}

const COLUMNS: Column<StockCheckSheet>[] = [
  { key: 'check_no', label: 'No' },
  { key: 'check_date', label: 'Date', type: 'date' },
  { key: 'name', label: 'Rack / section' },
  { key: 'items_count', label: 'Batches', type: 'number' },
  {
    key: 'status',
    label: 'Status',
    render: (row) => <Badge tone={sheetTone(row.status)}>{row.status}</Badge>,
    csv: (row) => row.status,
  },
  { key: 'shortage_value', label: 'Shortage', type: 'money' },
  { key: 'excess_value', label: 'Excess', type: 'money' },
];

export default function StockCheck() {
  const paged = usePaged<StockCheckSheet>('/stock-checks', null, { dir: 'desc' });
  const client = useQueryClient();
  const toast = useToast();
  const [open, setOpen] = useState<Id | null>(null);
  const [creating, setCreating] = useState(false);

  const create = async () => {
    setCreating(true);
    try {
      const answer = await apiClient.post<{ data: { id: Id } }>('/stock-checks', {});
      await invalidatePrefixes(client, '/stock-checks');
      setOpen(answer.data.data.id);
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setCreating(false);
    }
  };

  return (
    <div className="page stock-check">
      <PageHeader
        title="Stock checking (Scanning)"
        actions={
          <button type="button" className="btn btn-sm btn-primary" disabled={creating} onClick={() => void create()}>
            New stock check
          </button>
        }
      />
      <DataTable<StockCheckSheet>
        {...pagedTableProps(paged)}
        tableId="stock-checks"
        exportName="stock-checks"
        columns={COLUMNS}
        rowKey={(row) => row.id}
        onRowOpen={(row) => setOpen(row.id)}
      />
      {open != null ? (
        <StockCheckSheetModal
          id={open}
          onClose={() => {
            setOpen(null);
            void invalidatePrefixes(client, '/stock-checks');
          }}
        />
      ) : null}
    </div>
  );
}
