// One order in a dialog: its slip, and what may be done with it from here.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type ReactElement } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import { Modal, printHtml, useDialogs, useToast } from '../../kit';
import { OrderSlip } from './OrderSlip';
import { cancelConfirmText, orderActions, orderChatLink, type PatientOrder } from './order-rules';
import { SupplierPickDialog } from './SupplierPickDialog';

export interface OrderDetailProps {
  order: PatientOrder;
  onClose: () => void;
  onEdit: (order: PatientOrder) => void;
}

export function OrderDetail({ order, onClose, onEdit }: OrderDetailProps) {
  const { can } = useAuth();
  const { open } = useTab();
  const toast = useToast();
  const dialogs = useDialogs();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [picking, setPicking] = useState(false);
  const actions = orderActions(order, (right) => can(right));

  // Each change refreshes the list and the counts and closes the dialog; a failure keeps it.
  const post = async (path: string, body: Record<string, unknown>, done: string) => {
    if (busy) return;
    setBusy(true);
    try {
      await apiClient.post(`/orders/${order.id}${path}`, body);
      if (done) toast.success(done);
      void invalidatePrefixes(client, '/orders');
      onClose();
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  const whatsapp = async () => {
    try {
      const answer = await apiClient.get<{ data: { phone: string; text: string } }>(`/orders/${order.id}/message`);
      window.open(orderChatLink(answer.data.data), '_blank', 'noopener,noreferrer');
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const cancel = async () => {
    const reason = await dialogs.prompt('Reason for cancelling this order?', { title: `Cancel ${order.order_no}`, label: 'Reason' });
    if (reason === null) return;
    const advance = Number(order.advance_amount) || 0;
    if (advance > 0 && !(await dialogs.confirm(cancelConfirmText(advance), { title: `Cancel ${order.order_no}`, danger: true }))) return;
    await post('/cancel', { reason }, 'Order cancelled');
  };

  const buttons: Record<string, ReactElement> = {
    print: (
      <button key="print" type="button" className="btn" onClick={() => printHtml(<OrderSlip order={order} />, { pageSize: 'A5', title: order.order_no })}>
        Print slip
      </button>
    ),
    whatsapp: (
      <button key="whatsapp" type="button" className="btn" onClick={() => void whatsapp()}>
        WhatsApp
      </button>
    ),
    edit: (
      <button key="edit" type="button" className="btn" onClick={() => onEdit(order)}>
        Edit
      </button>
    ),
    ordered: (
      <button key="ordered" type="button" className="btn" disabled={busy} onClick={() => setPicking(true)}>
        Ordered
      </button>
    ),
    arrived: (
      <button key="arrived" type="button" className="btn" disabled={busy} onClick={() => void post('/status', { status: 'arrived' }, 'Marked arrived')}>
        Arrived
      </button>
    ),
    bill: (
      <button
        key="bill"
        type="button"
        className="btn btn-primary"
        onClick={() => {
          open('sales-entry', { orderId: order.id }, { newInstance: true, title: `Bill ${order.order_no}` });
          onClose();
        }}
      >
        Bill now
      </button>
    ),
    cancel: (
      <button key="cancel" type="button" className="btn btn-danger" disabled={busy} onClick={() => void cancel()}>
        Cancel
      </button>
    ),
  };

  return (
    <>
      <Modal open size="lg" title={`Order ${order.order_no} - ${order.status}`} onClose={onClose} footer={<>{actions.map((a) => buttons[a])}</>}>
        <OrderSlip order={order} />
      </Modal>
      {picking ? (
        <SupplierPickDialog
          onDone={(supplierId) => {
            setPicking(false);
            if (supplierId !== undefined) void post('/status', { status: 'ordered', supplier_id: supplierId }, 'Marked ordered');
          }}
        />
      ) : null}
    </>
  );
}
