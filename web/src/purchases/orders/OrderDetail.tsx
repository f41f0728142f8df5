// One purchase order: its lines with what has come, its moves, the A4 print and the hand-off
// to the purchase entry.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { invalidatePrefixes, useOne } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { Id, PurchaseOrder } from '../../core/records';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  ErrorState,
  Kbd,
  Loading,
  Modal,
  StatusBadge,
  cls,
  formatDate,
  formatMoney,
  formatNumber,
  formatQty,
  printHtml,
  toNumber,
  useDialogs,
  useShortcut,
  useToast,
} from '../../kit';
import { PurchaseOrderPrint } from './PurchaseOrderPrint';
import { lineReceived, receivable, transitionsFrom } from './po';

function PrintKey({ onPrint }: { onPrint: () => void }) {
  useShortcut('print', () => onPrint());
  return null;
}

function Fact({ label, children, wide }: { label: string; children: ReactNode; wide?: boolean }) {
  return (
    <div className={cls('po-fact', wide && 'po-fact-wide')}>
      <div className="muted small">{label}</div>
      <div>{children}</div>
    </div>
  );
}

export interface OrderDetailProps {
  id: Id;
  onClose: () => void;
}

export function OrderDetail({ id, onClose }: OrderDetailProps) {
  const query = useOne<PurchaseOrder>('/purchase-orders', id);
  const { can, session } = useAuth();
  const tab = useTab();
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const order = query.data;

  const print = () => {
    if (order) printHtml(<PurchaseOrderPrint order={order} company={session?.company} />, { pageSize: 'A4', margin: '10mm', title: order.po_no });
  };

  const move = async (to: string) => {
    if (!order || busy) return;
    if (to === 'cancelled') {
      const sure = await dialogs.confirm(`Cancel purchase order ${order.po_no}?`, { danger: true, confirmText: 'Cancel PO' });
      if (!sure) return;
    }
    setBusy(true);
    try {
      await apiClient.put(`/purchase-orders/${order.id}/status`, { status: to });
      toast.success(`${order.po_no} → ${to}`);
      void invalidatePrefixes(client, '/purchase-orders');
      void query.refetch();
    } catch (failure) {
      toast.error(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const footer = order ? (
    <>
      {transitionsFrom(order.status).map((t) => (
        <button
          key={t.to}
          type="button"
          className={t.to === 'cancelled' ? 'btn btn-danger' : 'btn'}
          disabled={busy}
          onClick={() => void move(t.to)}
        >
          {t.label}
        </button>
      ))}
      <span className="grow" />
      <button type="button" className="btn" onClick={print}>
        Print <Kbd action="print" />
      </button>
      {receivable(order.status) && can('purchase.create') ? (
        <button
          type="button"
          className="btn btn-primary"
          onClick={() => {
            tab.open('purchase-entry', { purchaseOrderId: order.id, supplierId: order.supplier_id }, { newInstance: true });
            onClose();
          }}
        >
          Receive → Purchase Entry
        </button>
      ) : null}
    </>
  ) : null;

  return (
    <Modal open size="lg" onClose={onClose} title={order ? `Purchase order ${order.po_no}` : 'Purchase order'} footer={footer}>
      <PrintKey onPrint={print} />
      {query.isLoading ? (
        <Loading />
      ) : query.isError || !order ? (
        <ErrorState error={query.error} onRetry={() => void query.refetch()} />
      ) : (
        <div className="po-detail">
          <div className="po-facts">
            <Fact label="Supplier">
              <b>{order.supplier?.name}</b>
            </Fact>
            <Fact label="PO date">{formatDate(order.po_date)}</Fact>
            <Fact label="Expected">{order.expected_date ? formatDate(order.expected_date) : '-'}</Fact>
            <Fact label="Status">
              <StatusBadge status={order.status} />
            </Fact>
            {order.notes ? (
              <Fact label="Notes" wide>
                {order.notes}
              </Fact>
            ) : null}
          </div>
          <div className="dt-scroll">
            <table className="table">
              <thead>
                <tr>
                  <th>#</th>
                  <th>Item</th>
                  <th className="num">Qty</th>
                  <th className="num">Free</th>
                  <th className="num">Received</th>
                  <th className="num">Rate</th>
                  <th className="num">Amount</th>
                </tr>
              </thead>
              <tbody>
                {(order.items ?? []).map((l, i) => (
                  <tr key={String(l.id ?? i)} className={cls(lineReceived(l) && 'row-valid')}>
                    <td>{i + 1}</td>
                    <td>
                      <b>{l.item?.name || `#${l.item_id}`}</b> {l.item?.pack_size ? <span className="muted">{l.item.pack_size}</span> : null}
                    </td>
                    <td className="num">{formatQty(l.quantity)}</td>
                    <td className="num">{toNumber(l.free_qty) ? formatQty(l.free_qty) : ''}</td>
                    <td className="num">{formatQty(l.received_qty)}</td>
                    <td className="num">{formatNumber(l.rate)}</td>
                    <td className="num">{formatNumber(toNumber(l.quantity) * toNumber(l.rate))}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <div className="po-total">
            Total <b>{formatMoney(order.total)}</b>
          </div>
        </div>
      )}
    </Modal>
  );
}
