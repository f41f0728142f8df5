// The transfer dialog: facts, lines with the inputs of the next step, the challan and the
// actions the server allows this user now.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { invalidatePrefixes, useOne } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import type { Id } from '../../core/records';
import {
  Modal,
  Spinner,
  StatusBadge,
  formatDateTime,
  formatMonth,
  formatNumber,
  formatQty,
  printHtml,
  toNumber,
  useDialogs,
  useToast,
} from '../../kit';
import { TransferChallan } from './TransferChallan';
import { TransferEditor } from './TransferEditor';
import {
  ACTION_LABELS,
  approveItems,
  approvedInput,
  lossText,
  pastForm,
  receiveItems,
  totalsText,
  type Typed,
} from './transfer-detail';
import { TRANSFER_ACTIONS, type StockTransfer, type TransferAction } from './transfer-records';

const BUTTON_CLASS: Readonly<Record<TransferAction, string>> = {
  edit: 'btn',
  submit: 'btn btn-primary',
  reject: 'btn btn-danger',
  approve: 'btn btn-primary',
  dispatch: 'btn btn-primary',
  receive: 'btn btn-success',
  cancel: 'btn btn-ghost',
};

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <span className="muted small">{label}</span>
      <div>{children}</div>
    </div>
  );
}

function NumberInput({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return (
    <input
      className="input input-sm transfer-qty"
      inputMode="decimal"
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

export function TransferDetail({ id, onClose }: { id: Id; onClose: () => void }) {
  const query = useOne<StockTransfer>('/transfers', id);
  const t = query.data;
  const client = useQueryClient();
  const toast = useToast();
  const dialogs = useDialogs();
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState(false);
  const [approved, setApproved] = useState<Typed>({});
  const [received, setReceived] = useState<Typed>({});
  const [damaged, setDamaged] = useState<Typed>({});
  const [remarks, setRemarks] = useState<Typed>({});
  const can = t?.can ?? {};

  const act = async (action: TransferAction) => {
    if (!t) return;
    if (action === 'edit') {
      setEditing(true);
      return;
    }
    let body: unknown = {};
    if (action === 'approve') body = { items: approveItems(t, approved) };
    if (action === 'receive') body = { items: receiveItems(t, received, damaged, remarks) };
    if (action === 'dispatch') {
      const vehicle = await dialogs.prompt('Vehicle no. / transporter (optional)', {
        title: 'Dispatch transfer',
        label: 'Vehicle / transporter',
        confirmText: 'Dispatch',
      });
      if (vehicle === null) return;
      body = { vehicle_no: vehicle === '' ? null : vehicle };
    }
    if (action === 'reject' || action === 'cancel') {
      const reason = await dialogs.prompt(`Reason to ${action} this transfer`, {
        title: action === 'reject' ? 'Reject transfer' : 'Cancel transfer',
        label: 'Reason',
        required: true,
        danger: true,
      });
      if (reason === null) return;
      body = { reason };
    }
    setBusy(true);
    try {
      await apiClient.post(`/transfers/${t.id}/${action}`, body);
      setApproved({});
      setReceived({});
      setDamaged({});
      setRemarks({});
      toast.success(`Transfer ${pastForm(action)}.`);
      void invalidatePrefixes(client, '/transfers', '/inventory', '/items', '/dashboard');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  const title = t ? (
    <span className="transfer-title">
      Transfer <span className="mono">{t.transfer_no}</span> <StatusBadge status={t.status} />
    </span>
  ) : (
    <span>
      Transfer <Spinner />
    </span>
  );

  const loss = t ? lossText(t) : null;

  return (
    <>
      <Modal
        open
        size="xl"
        onClose={onClose}
        title={title}
        footer={
          t ? (
            <>
              <button type="button" className="btn" onClick={() => printHtml(<TransferChallan transfer={t} />, { pageSize: 'A4', margin: '6mm', title: t.transfer_no })}>
                Challan
              </button>
              <span className="grow" />
              {TRANSFER_ACTIONS.filter((a) => can[a]).map((a) => (
                <button key={a} type="button" className={BUTTON_CLASS[a]} disabled={busy} onClick={() => void act(a)}>
                  {ACTION_LABELS[a]}
                </button>
              ))}
            </>
          ) : null
        }
      >
        {!t ? null : (
          <>
            <div className="transfer-facts">
              <Fact label="From">
                <b>{t.from_branch?.name ?? t.from_branch_id}</b>
              </Fact>
              <Fact label="To">
                <b>{t.to_branch?.name ?? t.to_branch_id}</b>
              </Fact>
              <Fact label="Direction">{t.direction}</Fact>
              <Fact label="Created">
                {formatDateTime(t.created_at)}
                {t.creator?.name ? ` · ${t.creator.name}` : ''}
              </Fact>
              {t.approved_at ? (
                <Fact label="Approved">
                  {formatDateTime(t.approved_at)}
                  {t.approver?.name ? ` · ${t.approver.name}` : ''}
                </Fact>
              ) : null}
              {t.dispatched_at ? (
                <Fact label="Dispatched">
                  {formatDateTime(t.dispatched_at)}
                  {t.vehicle_no ? ` · ${t.vehicle_no}` : ''}
                </Fact>
              ) : null}
              {t.received_at ? (
                <Fact label="Received">
                  {formatDateTime(t.received_at)}
                  {t.receiver?.name ? ` · ${t.receiver.name}` : ''}
                </Fact>
              ) : null}
              {t.reason ? <Fact label="Reason">{t.reason}</Fact> : null}
            </div>
            <div className="dt-scroll">
              <table className="table transfer-detail-lines">
                <thead>
                  <tr>
                    <th>Item</th>
                    <th>Batch</th>
                    <th>Exp</th>
                    <th className="num">MRP</th>
                    <th className="num">Requested</th>
                    <th className="num">Approved</th>
                    <th className="num">Dispatched</th>
                    <th className="num">Received</th>
                    <th className="num">Damaged</th>
                    <th className="num">Short</th>
                    <th>Remarks</th>
                  </tr>
                </thead>
                <tbody>
                  {(t.items ?? []).map((line) => {
                    const key = String(line.id);
                    return (
                      <tr key={key}>
                        <td>
                          {line.item?.name}
                          <div className="muted small">{line.item?.pack_size}</div>
                        </td>
                        <td>{line.batch_id == null ? <span className="muted">FEFO</span> : <span className="mono">{line.batch_no}</span>}</td>
                        <td>{formatMonth(line.expiry_date)}</td>
                        <td className="num">{formatNumber(toNumber(line.mrp))}</td>
                        <td className="num">{formatQty(line.qty_requested)}</td>
                        <td className="num">
                          {can.approve ? (
                            <NumberInput
                              label="Approved"
                              value={approved[key] ?? approvedInput(line)}
                              onChange={(v) => setApproved((s) => ({ ...s, [key]: v }))}
                            />
                          ) : line.qty_approved == null ? (
                            '-'
                          ) : (
                            formatQty(line.qty_approved)
                          )}
                        </td>
                        <td className="num">{formatQty(line.qty_dispatched ?? 0)}</td>
                        <td className="num">
                          {can.receive ? (
                            <NumberInput
                              label="Received"
                              value={received[key] ?? String(toNumber(line.qty_dispatched))}
                              onChange={(v) => setReceived((s) => ({ ...s, [key]: v }))}
                            />
                          ) : (
                            formatQty(line.qty_received ?? 0)
                          )}
                        </td>
                        <td className="num">
                          {can.receive ? (
                            <NumberInput
                              label="Damaged"
                              value={damaged[key] ?? '0'}
                              onChange={(v) => setDamaged((s) => ({ ...s, [key]: v }))}
                            />
                          ) : (
                            formatQty(line.qty_damaged ?? 0)
                          )}
                        </td>
                        <td className="num">{formatQty(line.qty_short ?? 0)}</td>
                        <td>
                          {can.receive ? (
                            <input
                              className="input input-sm"
                              placeholder="Remarks"
                              aria-label="Line remarks"
                              value={remarks[key] ?? ''}
                              onChange={(e) => setRemarks((s) => ({ ...s, [key]: e.target.value }))}
                            />
                          ) : (
                            line.remarks
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
            <p className="small transfer-totals">
              {totalsText(t)}
              {loss ? <span className="neg">{loss}</span> : null}
            </p>
            {can.receive ? (
              <div className="alert alert-info">
                Enter what physically arrived. Anything not received and not marked damaged is recorded as <b>short</b>; damaged and
                short stock is written off with a stock movement.
              </div>
            ) : null}
          </>
        )}
      </Modal>
      {editing && t ? (
        <TransferEditor
          transfer={t}
          onClose={() => setEditing(false)}
          onSaved={() => {
            setEditing(false);
            void invalidatePrefixes(client, '/transfers');
          }}
        />
      ) : null}
    </>
  );
}
