// Cheques paid back to mediclaim patients: the register, a new entry and a cancellation.
import { useQueryClient } from '@tanstack/react-query';
import { Plus, X } from 'lucide-react';
import { useState } from 'react';
import { invalidatePrefixes, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { Badge, DataTable, Kbd, PageHeader, pagedTableProps, useDialogs, useShortcut, useToast, type Column } from '../../kit';
import { ChequeRefundForm } from './ChequeRefundForm';
import { isCancelled, type ChequeRefund } from './cheque-refunds';

const PATH = '/cheque-refunds';

export default function ChequeRefunds() {
  const { can } = useAuth();
  const client = useQueryClient();
  const dialogs = useDialogs();
  const toast = useToast();
  const paged = usePaged<ChequeRefund>(PATH);
  const [adding, setAdding] = useState(false);
  const canWrite = can('accounts.voucher');
  const refresh = () => void invalidatePrefixes(client, PATH);

  useShortcut('new', () => {
    if (!canWrite) return false;
    setAdding(true);
  });

  const cancel = async (row: ChequeRefund) => {
    const reason = await dialogs.prompt('Reason for cancelling?', { title: `Cancel ${row.entry_no}`, required: true });
    if (reason === null || reason.trim() === '') return;
    try {
      await apiClient.post(`${PATH}/${row.id}/cancel`, { reason });
      refresh();
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const columns: Column<ChequeRefund>[] = [
    { key: 'entry_no', label: 'Entry No', className: 'mono' },
    { key: 'entry_date', label: 'Date', type: 'date', width: 96 },
    { key: 'customer', label: 'Patient', render: (r) => r.customer?.name ?? '', csv: (r) => r.customer?.name ?? '' },
    { key: 'cheque_no', label: 'Cheque No', className: 'mono' },
    { key: 'cheque_date', label: 'Chq Date', type: 'date', width: 96 },
    { key: 'bank_name', label: 'Bank' },
    { key: 'amount', label: 'Amount', type: 'money' },
    { key: 'remarks', label: 'Remarks' },
    {
      key: 'status',
      label: '',
      width: 90,
      csv: (r) => r.status,
      render: (r) =>
        isCancelled(r) ? (
          <Badge tone="red">cancelled</Badge>
        ) : canWrite ? (
          <button type="button" className="icon-btn" title="Cancel" aria-label="Cancel" onClick={() => void cancel(r)}>
            <X size={14} />
          </button>
        ) : null,
    },
  ];

  return (
    <div className="page cheque-refunds">
      <PageHeader
        title="Cheque paid back to mediclaim patients"
        actions={
          canWrite ? (
            <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
              <Plus size={14} /> New <Kbd action="new" />
            </button>
          ) : null
        }
      />
      <DataTable<ChequeRefund>
        {...pagedTableProps(paged)}
        sort={undefined}
        search={undefined}
        tableId="cheque-refunds"
        exportName="cheque-refunds"
        columns={columns}
        rowClassName={(r) => (isCancelled(r) ? 'row-muted' : undefined)}
      />
      {adding ? <ChequeRefundForm onClose={() => setAdding(false)} onSaved={refresh} /> : null}
    </div>
  );
}
