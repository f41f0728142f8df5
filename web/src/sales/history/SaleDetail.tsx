// One stored bill: its head, lines, totals, payments and returns, the e-invoice panel, and the
// action row (copy, printed date, flagship copy, bill kind, prints, PDF and send, repeat,
// return and cancellation).
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { invalidatePrefixes, useOne } from '../../core/data';
import { apiClient, errorMessage } from '../../core/http';
import { toNumber } from '../../core/money';
import { settingOrDefault, type Sale } from '../../core/records';
import { useCancelSale } from '../../core/sales/returns';
import { DOCUMENT_TYPE_LABELS } from '../../core/sales/sales';
import { useAuth } from '../../core/session';
import { useTab } from '../../core/workspace';
import {
  Badge,
  BillActions,
  ErrorState,
  Kbd,
  Loading,
  Modal,
  StatusBadge,
  cls,
  formatDate,
  formatDateTime,
  formatMonth,
  formatNumber,
  formatQty,
  humanize,
  today,
  useDialogs,
  useShortcut,
  useToast,
} from '../../kit';
import { BillKindToggle, saleToPrintDoc, usePrint, type BillKind, type PrintCopy, type PrintFormat } from '../../print';
import { EInvoicePanel } from '../einvoice/EInvoicePanel';
import { billActionSet, initialCopy, printDateBody } from './history-rules';
import { REFUND_MODE_LABELS, ReturnDialog } from './ReturnDialog';
import { saleReturnable } from './return-rows';

export const NOT_COUNTED = 'Not counted in sales / stock / accounts';

function isOn(value: unknown): boolean {
  return value === true || value === 1 || value === '1' || value === 'true';
}

export interface SaleDetailProps {
  saleId: number;
  /** Open the return dialog once the bill has come, when it can take one. */
  returnFirst: boolean;
  onClose: () => void;
}

export function SaleDetail({ saleId, returnFirst, onClose }: SaleDetailProps) {
  const query = useOne<Sale>('/sales', saleId);
  const sale = query.data;
  return (
    <Modal open onClose={onClose} size="xl" title="Sale detail">
      {query.isLoading ? (
        <Loading />
      ) : query.error || !sale ? (
        <ErrorState error={query.error ?? new Error('Sale not found.')} onRetry={() => void query.refetch()} />
      ) : (
        <SaleBody sale={sale} returnFirst={returnFirst} />
      )}
    </Modal>
  );
}

function Head({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <div className="history-head-item">
      <small className="muted">{caption}</small>
      <div>{children}</div>
    </div>
  );
}

function SaleBody({ sale, returnFirst }: { sale: Sale; returnFirst: boolean }) {
  const { can, session } = useAuth();
  const settings = session?.company?.settings;
  const printer = usePrint();
  const [copy, setCopy] = useState<PrintCopy>(() => initialCopy(sale));
  const [kind, setKind] = useState<BillKind>(printer.defaultKind);
  const [returning, setReturning] = useState(false);
  const dialogs = useDialogs();
  const toast = useToast();
  const client = useQueryClient();
  const tab = useTab();
  const cancelSale = useCancelSale();
  const actions = billActionSet(sale, { today: today(), flagshipEnabled: isOn(settingOrDefault(settings, 'flagship_enabled')), can });

  // Return mode: the first showing of a returnable bill opens its return dialog.
  const first = useRef(true);
  useEffect(() => {
    if (!first.current) return;
    first.current = false;
    if (returnFirst && can('sales.return') && saleReturnable(sale)) setReturning(true);
  }, [returnFirst, can, sale]);

  const print = (format?: PrintFormat) => printer.print(saleToPrintDoc(sale), format, copy, kind);
  useShortcut('print', () => print(), { enabled: !returning });

  const changePrintDate = async () => {
    const answer = await dialogs.prompt(
      `Printed date for ${sale.invoice_no}. The sale stays booked on ${formatDate(sale.bill_date)} (stock, accounts, GST).`,
      {
        title: 'Change printed date',
        label: 'Printed date',
        inputType: 'date',
        max: today(),
        defaultValue: sale.print_date || sale.bill_date,
        confirmText: 'Save',
      },
    );
    if (answer === null) return;
    try {
      await apiClient.post(`/sales/${sale.id}/print-date`, printDateBody(answer));
      await invalidatePrefixes(client, '/sales');
      toast.success('Printed date saved.');
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const flagshipCopy = async () => {
    const date = await dialogs.prompt(
      `Make a flagship copy of ${sale.invoice_no} with another date. The copy is not counted in stock, sales, GST or accounts.`,
      { title: 'Flagship copy', label: 'Bill date', required: true, inputType: 'date', max: today(), defaultValue: sale.bill_date, confirmText: 'Create copy' },
    );
    if (date === null) return;
    try {
      const answer = await apiClient.post<{ data: Sale }>(`/sales/${sale.id}/flagship-copy`, { bill_date: date });
      const made = answer.data.data;
      await invalidatePrefixes(client, '/sales');
      toast.success(`Flagship copy ${made.invoice_no} created.`);
      // The copy takes no money: it never opens the cash drawer.
      printer.print(saleToPrintDoc(made), undefined, 'original', kind, { noDrawer: true });
    } catch (error) {
      toast.error(errorMessage(error));
    }
  };

  const cancel = async () => {
    const reason = await dialogs.prompt(`Cancel invoice ${sale.invoice_no}? Stock and accounting entries will be reversed.`, {
      title: 'Cancel sale',
      label: 'Reason',
      required: true,
      danger: true,
      confirmText: 'Cancel invoice',
    });
    if (reason === null) return;
    cancelSale.mutate(
      { id: sale.id, reason: reason.trim() },
      {
        onSuccess: () => toast.success(`Invoice ${sale.invoice_no} cancelled.`),
        onError: (error) => toast.error(errorMessage(error)),
      },
    );
  };

  const cancelled = sale.status === 'cancelled';
  const flagship = sale.document_type === 'flagship';
  const customer = sale.customer_name || sale.customer?.name || 'Walk in';
  const doctor = sale.doctor_name || sale.doctor?.name || '-';
  const lines = Array.isArray(sale.items) ? sale.items : [];
  const anyReturned = lines.some((l) => toNumber(l.returned_qty) !== 0);
  const payments = Array.isArray(sale.payments) ? sale.payments : [];
  const returns = Array.isArray(sale.returns) ? sale.returns : [];
  const docLabel = DOCUMENT_TYPE_LABELS[sale.document_type as keyof typeof DOCUMENT_TYPE_LABELS] ?? humanize(sale.document_type);
  const printCount = Number(sale.print_count ?? 0);

  return (
    <div className="history-detail">
      <div className="history-head">
        <Head caption="Invoice">
          <strong className="mono">{sale.invoice_no}</strong> <StatusBadge status={sale.status} />
          {flagship ? (
            <>
              {' '}
              <Badge tone="purple" title={NOT_COUNTED}>
                Flagship
              </Badge>
            </>
          ) : null}
          {printCount > 0 ? ` · printed ${printCount}×` : ''}
          {sale.print_date ? (
            <>
              {' '}
              <Badge tone="orange" title="Booked today; this date is printed on the bill">
                {`Printed as ${formatDate(sale.print_date)}`}
              </Badge>
            </>
          ) : null}
        </Head>
        <Head caption="Date">{formatDate(sale.bill_date)}</Head>
        <Head caption="Customer">{customer + (sale.customer_phone ? ` · ${sale.customer_phone}` : '')}</Head>
        <Head caption="Doctor">{doctor}</Head>
        <Head caption="Type">{`${humanize(sale.sale_type)} · ${docLabel}`}</Head>
        <Head caption="Source">{sale.source ?? ''}</Head>
        <Head caption="Created">
          {formatDateTime(sale.created_at) + (sale.creator?.name ? ` by ${sale.creator.name}` : '')}
        </Head>
        {cancelled ? (
          <Head caption="Cancelled">
            <span className="history-cancelled">{`Cancelled${sale.cancel_reason ? `: ${sale.cancel_reason}` : ''}`}</span>
          </Head>
        ) : null}
      </div>

      <div className="history-scroll history-lines">
        <table className="table">
          <thead>
            <tr>
              <th>#</th>
              <th>Item</th>
              <th>Batch</th>
              <th>Exp</th>
              <th className="num">Qty</th>
              {anyReturned ? <th className="num">Returned</th> : null}
              <th className="num">MRP</th>
              <th className="num">Rate</th>
              <th className="num">Disc%</th>
              <th className="num">GST%</th>
              <th className="num">Tax</th>
              <th className="num">Amount</th>
            </tr>
          </thead>
          <tbody>
            {lines.map((line, i) => (
              <tr key={String(line.id)} className={cls(toNumber(line.returned_qty) > 0 && 'row-returned')}>
                <td>{i + 1}</td>
                <td>{line.item_name}</td>
                <td className="mono">{line.batch_no ?? ''}</td>
                <td>{formatMonth(line.expiry_date)}</td>
                <td className="num">{formatQty(line.quantity)}</td>
                {anyReturned ? <td className="num">{toNumber(line.returned_qty) ? formatQty(line.returned_qty) : ''}</td> : null}
                <td className="num">{formatNumber(line.mrp)}</td>
                <td className="num">{formatNumber(line.rate)}</td>
                <td className="num">{toNumber(line.discount_percent) ? formatQty(line.discount_percent) : ''}</td>
                <td className="num">{formatQty(line.gst_rate ?? 0)}</td>
                <td className="num">{formatNumber(line.tax_amount)}</td>
                <td className="num">
                  <strong>{formatNumber(line.amount)}</strong>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>

      <div className="history-totals">
        <span>Gross {formatNumber(sale.gross_amount)}</span>
        <span>Discount {formatNumber(toNumber(sale.item_discount) + toNumber(sale.bill_discount))}</span>
        <span>Taxable {formatNumber(sale.taxable_amount)}</span>
        <span>GST {formatNumber(toNumber(sale.cgst) + toNumber(sale.sgst) + toNumber(sale.igst))}</span>
        <span>Round off {formatNumber(sale.round_off)}</span>
        <strong>Net ₹ {formatNumber(sale.net_amount)}</strong>
        <span>Paid {formatNumber(sale.paid_amount)}</span>
        <span className={cls(toNumber(sale.balance_amount) > 0 && 'text-red')}>Balance {formatNumber(sale.balance_amount)}</span>
      </div>

      <div className="history-sections">
        <section>
          <h4>Payments</h4>
          {payments.length ? (
            <table className="table">
              <tbody>
                {payments.map((p, i) => (
                  <tr key={String(p.id ?? i)}>
                    <td>{humanize(String(p.mode))}</td>
                    <td>{p.reference ?? ''}</td>
                    <td className="num">{formatNumber(p.amount)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <p className="muted">No payments recorded (credit).</p>
          )}
        </section>
        <section aria-label="Returns">
          <h4>Returns</h4>
          {returns.length ? (
            <table className="table">
              <thead>
                <tr>
                  <th>Return no</th>
                  <th>Date</th>
                  <th>Mode</th>
                  <th>Reason</th>
                  <th className="num">Amount</th>
                </tr>
              </thead>
              <tbody>
                {returns.map((r) => (
                  <tr key={String(r.id)}>
                    <td className="mono">{r.return_no}</td>
                    <td>{formatDate(r.return_date)}</td>
                    <td>{REFUND_MODE_LABELS[r.refund_mode as keyof typeof REFUND_MODE_LABELS] ?? humanize(String(r.refund_mode))}</td>
                    <td>{r.reason ?? ''}</td>
                    <td className="num">{formatNumber(r.amount)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <p className="muted">No returns.</p>
          )}
        </section>
      </div>

      {sale.notes ? <p>{`Notes: ${sale.notes}`}</p> : null}

      {actions.einvoicePanel ? <EInvoicePanel saleId={sale.id} /> : null}

      <div className="history-actions">
        <div className="seg" role="radiogroup" aria-label="Copy">
          {(['original', 'duplicate'] as const).map((value) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={copy === value}
              className={cls('btn', copy === value && 'btn-primary')}
              onClick={() => setCopy(value)}
            >
              {value === 'original' ? 'Original' : 'Duplicate'}
            </button>
          ))}
        </div>
        {actions.printDate ? (
          <button type="button" className="btn" onClick={() => void changePrintDate()}>
            Change printed date
          </button>
        ) : null}
        {actions.flagshipCopy ? (
          <button type="button" className="btn" onClick={() => void flagshipCopy()}>
            Flagship copy…
          </button>
        ) : null}
        <BillKindToggle value={kind} onChange={setKind} />
        <button type="button" className="btn" onClick={() => print()}>
          Print bill <Kbd action="print" />
        </button>
        <button type="button" className="btn" onClick={() => print('receipt')}>
          Thermal
        </button>
        <button type="button" className="btn" onClick={() => print('a4')}>
          A4 bill
        </button>
        <BillActions saleId={sale.id} invoiceNo={sale.invoice_no} kind={kind} copy={copy} />
        <span className="grow" />
        {actions.repeat ? (
          <button
            type="button"
            className="btn"
            title="New bill with the same customer and items (today's batches and rates)"
            onClick={() => tab.open('sales-entry', { repeatSaleId: sale.id }, { newInstance: true })}
          >
            Repeat bill
          </button>
        ) : null}
        {actions.returnBill ? (
          <button type="button" className="btn btn-warn" onClick={() => setReturning(true)}>
            Return
          </button>
        ) : null}
        {actions.cancel ? (
          <button type="button" className="btn btn-danger" disabled={cancelSale.isPending} onClick={() => void cancel()}>
            Cancel invoice
          </button>
        ) : null}
      </div>
      {returning ? <ReturnDialog sale={sale} onClose={() => setReturning(false)} /> : null}
    </div>
  );
}
