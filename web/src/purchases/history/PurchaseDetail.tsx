// One supplier bill: its lines, totals and returns, the PDF, label printing and the return
// mode that sends goods back to the supplier from the same batches.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { invalidatePrefixes, useOne } from '../../core/data';
import { apiClient, errorMessage, validationErrors } from '../../core/http';
import type { Id, Purchase, PurchaseLine, PurchaseReturnInput } from '../../core/records';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  ErrorState,
  Loading,
  Modal,
  PdfButton,
  StatusBadge,
  cls,
  formatDate,
  formatMoney,
  formatMonth,
  formatNumber,
  formatQty,
  toNumber,
  useToast,
} from '../../kit';
import {
  approxReturnValue,
  canReturn,
  checkReturn,
  isCancelled,
  lineErrors,
  returnableQty,
  type ReturnQuantities,
} from './purchase-return';

export const RETURN_INFO =
  'Enter quantities to return to the supplier. Returnable = purchased qty − already returned (free qty is not returnable here). Stock is reduced from the same batch.';

type Mode = 'view' | 'return';

function Fact({ label, children, wide }: { label: string; children: ReactNode; wide?: boolean }) {
  return (
    <div className={cls('purchase-fact', wide && 'purchase-fact-wide')}>
      <div className="muted small">{label}</div>
      <div>{children}</div>
    </div>
  );
}

function Totals({ p }: { p: Purchase }) {
  const gst = toNumber(p.cgst) + toNumber(p.sgst) + toNumber(p.igst);
  const parts: Array<[string, unknown]> = [
    ['Gross', p.gross_amount],
    ['Discount', p.discount_amount],
    ['Taxable', p.taxable_amount],
    ['GST', gst],
    ['Other', p.other_charges],
    ['Round off', p.round_off],
  ];
  return (
    <div className="purchase-totals">
      {parts.map(([label, value]) => (
        <span key={label}>
          {label} <b>{formatNumber(value)}</b>
        </span>
      ))}
      <span>
        Net <b>{formatMoney(p.net_amount)}</b>
      </span>
      <span>
        Paid <b>{formatMoney(p.paid_amount)}</b>
      </span>
    </div>
  );
}

export interface PurchaseDetailProps {
  id: Id;
  onClose: () => void;
}

export function PurchaseDetail({ id, onClose }: PurchaseDetailProps) {
  const query = useOne<Purchase>('/purchases', id);
  const { can } = useAuth();
  const tab = useTab();
  const toast = useToast();
  const client = useQueryClient();
  const [mode, setMode] = useState<Mode>('view');
  const [quantities, setQuantities] = useState<ReturnQuantities>({});
  const [reason, setReason] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [lineErrs, setLineErrs] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState(false);

  const p = query.data;
  const lines: PurchaseLine[] = p?.items ?? [];
  const returning = mode === 'return';

  const toView = () => {
    setMode('view');
    setQuantities({});
    setReason('');
    setError(null);
    setLineErrs({});
  };

  const save = async () => {
    if (saving || !p) return;
    const check = checkReturn(lines, quantities, reason);
    if (check.error !== undefined) {
      setError(check.error);
      return;
    }
    const body: PurchaseReturnInput = check.body;
    setSaving(true);
    try {
      const answer = (await apiClient.post(`/purchases/${p.id}/returns`, body)).data as {
        data?: { return_no?: string; amount?: unknown };
      };
      toast.success(`Purchase return ${answer.data?.return_no ?? ''} saved (${formatMoney(answer.data?.amount)})`);
      toView();
      void invalidatePrefixes(client, '/purchases', '/inventory', '/items');
      void query.refetch();
    } catch (failure) {
      setError(errorMessage(failure));
      setLineErrs(lineErrors(body.items, validationErrors(failure)));
    } finally {
      setSaving(false);
    }
  };

  const title = p ? `Purchase ${p.entry_no ?? ''} - ${p.supplier?.name ?? ''}` : 'Purchase';
  const cancelled = isCancelled(p);

  const footer = !p ? (
    <button type="button" className="btn" onClick={onClose}>
      Close
    </button>
  ) : returning ? (
    <>
      <span className="purchase-approx">
        Approx. return value: <b>{formatMoney(approxReturnValue(lines, quantities))}</b>
      </span>
      <span className="grow" />
      <button type="button" className="btn" onClick={toView} disabled={saving}>
        Back
      </button>
      <button type="button" className="btn btn-danger" onClick={() => void save()} disabled={saving}>
        {saving ? 'Saving…' : 'Save return'}
      </button>
    </>
  ) : (
    <>
      {can('purchase.return') && canReturn(p) ? (
        <button type="button" className="btn btn-warn" onClick={() => setMode('return')}>
          Purchase return
        </button>
      ) : null}
      {can('labels.print') && !cancelled ? (
        <button
          type="button"
          className="btn"
          title="Barcode labels for the received stock (qty + free)"
          onClick={() => {
            tab.open('labels', { purchase_id: p.id });
            onClose();
          }}
        >
          Print labels
        </button>
      ) : null}
      <span className="grow" />
      <PdfButton path={`/purchases/${p.id}/pdf`} name={`${p.entry_no ?? `purchase-${p.id}`}.pdf`} />
      <button type="button" className="btn" onClick={onClose}>
        Close
      </button>
    </>
  );

  return (
    <Modal open size="xl" onClose={onClose} title={title} footer={footer}>
      {query.isLoading ? (
        <Loading />
      ) : query.isError || !p ? (
        <ErrorState error={query.error} onRetry={() => void query.refetch()} />
      ) : (
        <div className="purchase-detail">
          <div className="purchase-facts">
            <Fact label="Supplier">
              <b>{p.supplier?.name}</b>
            </Fact>
            <Fact label="Invoice">
              {p.invoice_no} · {formatDate(p.invoice_date)}
            </Fact>
            <Fact label="Received">{p.received_date ? formatDate(p.received_date) : '-'}</Fact>
            <Fact label="Status / source">
              <StatusBadge status={p.status} /> <span className="muted">{p.source}</span>
            </Fact>
            {p.notes ? (
              <Fact label="Notes" wide>
                {p.notes}
              </Fact>
            ) : null}
          </div>
          {returning ? <div className="alert alert-info">{RETURN_INFO}</div> : null}
          {error ? (
            <div className="alert alert-error" role="alert">
              {error}
            </div>
          ) : null}
          <div className="dt-scroll purchase-lines">
            <table className="table">
              <thead>
                <tr>
                  <th>#</th>
                  <th>Item</th>
                  <th>Batch</th>
                  <th>Expiry</th>
                  <th className="num">Qty</th>
                  <th className="num">Free</th>
                  <th className="num">Returned</th>
                  <th className="num">Rate</th>
                  <th className="num">Disc%</th>
                  <th className="num">GST%</th>
                  <th className="num">Amount</th>
                  <th className="num">Eff. rate</th>
                  {returning ? <th className="num">Return qty</th> : null}
                </tr>
              </thead>
              <tbody>
                {lines.map((line, index) => {
                  const key = String(line.id);
                  const returnable = returnableQty(line);
                  const lineError = lineErrs[key];
                  const returned = toNumber(line.returned_qty);
                  return (
                    <tr key={key} data-line={index + 1} className={cls(lineError ? 'row-error' : returned > 0 && 'row-warning')}>
                      <td>{index + 1}</td>
                      <td>
                        <b>{line.item?.name || `#${line.item_id}`}</b>
                        {line.item?.pack_size ? <span className="muted"> {line.item.pack_size}</span> : null}
                      </td>
                      <td className="mono">{line.batch_no}</td>
                      <td>{formatMonth(line.expiry_date)}</td>
                      <td className="num">{formatQty(line.quantity)}</td>
                      <td className="num">{formatQty(line.free_qty)}</td>
                      <td className="num">{returned ? formatQty(returned) : ''}</td>
                      <td className="num">{formatNumber(line.purchase_rate)}</td>
                      <td className="num">{toNumber(line.discount_percent) ? formatQty(line.discount_percent) : ''}</td>
                      <td className="num">{formatQty(line.gst_rate)}</td>
                      <td className="num">{formatNumber(line.amount)}</td>
                      <td className="num">{formatNumber(line.effective_rate)}</td>
                      {returning ? (
                        <td className="num">
                          <input
                            className={cls('input input-sm return-qty', lineError && 'input-invalid')}
                            inputMode="decimal"
                            aria-label={`Return qty of line ${index + 1}`}
                            disabled={returnable <= 0}
                            placeholder={returnable > 0 ? `≤ ${formatQty(returnable)}` : '-'}
                            title={lineError ?? `Max ${formatQty(returnable)}`}
                            value={quantities[key] ?? ''}
                            onChange={(e) => setQuantities((q) => ({ ...q, [key]: e.target.value }))}
                          />
                        </td>
                      ) : null}
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          {returning ? (
            <label className="purchase-reason">
              <span>
                Reason <span className="req">*</span>
              </span>
              <input
                className="input"
                maxLength={255}
                placeholder="e.g. Damaged in transit, near expiry, wrong item"
                value={reason}
                onChange={(e) => setReason(e.target.value)}
              />
            </label>
          ) : (
            <>
              <Totals p={p} />
              {(p.returns ?? []).length > 0 ? (
                <div className="purchase-returns">
                  <h4>Returns</h4>
                  <table className="table">
                    <thead>
                      <tr>
                        <th>Return no</th>
                        <th>Date</th>
                        <th>Reason</th>
                        <th className="num">Amount</th>
                      </tr>
                    </thead>
                    <tbody>
                      {(p.returns ?? []).map((r) => (
                        <tr key={r.id}>
                          <td className="mono">{r.return_no}</td>
                          <td>{formatDate(r.return_date)}</td>
                          <td>{r.reason}</td>
                          <td className="num">{formatMoney(r.amount)}</td>
                        </tr>
                      ))}
                    </tbody>
                  </table>
                </div>
              ) : null}
            </>
          )}
        </div>
      )}
    </Modal>
  );
}
