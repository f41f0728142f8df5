// Unpaid bills from before the shop's books start: payable to suppliers, receivable from customers.
import { useQueryClient } from '@tanstack/react-query';
import { Plus, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { invalidatePrefixes, usePaged } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import { DataTable, Kbd, PageHeader, SubTabs, pagedTableProps, useDialogs, useShortcut, useToast, type Column } from '../../kit';
import { OpeningBillForm } from './OpeningBillForm';
import { SIDES, sideFromParams, sideTexts, type BillSide, type OpeningBill } from './opening-outstanding';
import './opening-outstanding.css';

const PATH = '/opening-bills';

export default function OpeningOutstanding() {
  const { can } = useAuth();
  const { params, nonce } = useTab();
  const client = useQueryClient();
  const dialogs = useDialogs();
  const toast = useToast();
  const [side, setSide] = useState<BillSide>(() => sideFromParams(params));
  const [adding, setAdding] = useState(false);
  const extra = useMemo(() => ({ type: side }), [side]);
  const paged = usePaged<OpeningBill>(PATH, extra);
  const { setPage } = paged;
  const canWrite = can('accounts.voucher');
  const texts = sideTexts(side);
  const refresh = () => void invalidatePrefixes(client, PATH);

  // The tab's `type` chooses the side each time the tab is opened with it.
  useEffect(() => {
    setSide(sideFromParams(params));
    setPage(1);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nonce]);

  useShortcut('new', () => {
    if (!canWrite) return false;
    setAdding(true);
  });

  const remove = async (row: OpeningBill) => {
    if (!(await dialogs.confirm(`Delete opening bill ${row.bill_no}?`, { danger: true, confirmText: 'Delete' }))) return;
    try {
      await apiClient.delete(`${PATH}/${row.id}`);
      refresh();
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const columns: Column<OpeningBill>[] = [
    { key: 'party_name', label: texts.column },
    { key: 'bill_no', label: 'Bill No', className: 'mono' },
    { key: 'bill_date', label: 'Bill Date', type: 'date', width: 96 },
    { key: 'due_date', label: 'Due', type: 'date', width: 96 },
    { key: 'amount', label: 'Amount', type: 'money' },
    { key: 'paid_amount', label: 'Paid', type: 'money' },
    { key: 'remarks', label: 'Remarks' },
  ];
  if (canWrite)
    columns.push({
      key: 'delete',
      label: '',
      width: 44,
      csv: () => '',
      render: (r) => (
        <button type="button" className="icon-btn" title="Delete" aria-label="Delete" onClick={() => void remove(r)}>
          <Trash2 size={14} />
        </button>
      ),
    });

  return (
    <div className="page opening-outstanding">
      <PageHeader
        title={texts.title}
        actions={
          canWrite ? (
            <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
              <Plus size={14} /> Add bill <Kbd action="new" />
            </button>
          ) : null
        }
        sub={
          <SubTabs<BillSide>
            value={side}
            items={SIDES}
            onChange={(value) => {
              setSide(value);
              setPage(1);
            }}
          />
        }
      />
      <DataTable<OpeningBill>
        {...pagedTableProps(paged)}
        sort={undefined}
        key={side}
        tableId={`opening-${side}`}
        exportName={`opening-outstanding-${side}`}
        columns={columns}
      />
      {adding ? (
        <OpeningBillForm
          side={side}
          onClose={() => {
            setAdding(false);
            refresh();
          }}
        />
      ) : null}
    </div>
  );
}
