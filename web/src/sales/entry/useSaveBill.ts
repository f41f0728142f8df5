// Saving a bill: POST /sales with the client_uuid fixed before the first send, the offline
// outbox when the shop server cannot be reached, the server's messages on the grid, and the
// order the bill was made from closed once. The body is written ahead into the outbox as
// "sending" before the request leaves, so a reload or crash before the answer leaves the bill
// on the device for the syncer instead of forgetting a bill the server may have booked.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { invalidatePrefixes } from '../../core/data';
import { apiClient, errorMessage, isUnreachable, validationErrors } from '../../core/http';
import {
  beginCounterSend,
  enqueueOfflineSale,
  offlineBillNo,
  persistentStorageWithin,
  settleCounterSend,
  type OutboxScope,
} from '../../core/outbox';
import type { SalePaymentInput } from '../../core/records/sale';
import { buildSaleInput, postSale, type SaleInput } from '../../core/sales/sales';
import type { SaleTotals } from '../../core/sales/totals';
import { useAuth, type Session } from '../../core/session';
import { useToast, uuid } from '../../kit';
import { cartToPrintDoc, offlineBillExtra, saleToPrintDoc, type PrintDoc } from '../../print';
import type { SaveResult } from './AnswerView';
import type { BillChange, BillDraft, BillDraftLine } from './bill';
import { FIX_HEADING, offlineStoreFailed, orderNotClosed, serverLineMessages } from './checkout';

/** How long an offline save waits for the browser's answer on persistent storage. */
const PERSIST_ANSWER_MS = 1_000;

/** Queries that an online save makes stale. */
export const SAVED_SALE_PREFIXES = ['/sales', '/items', '/inventory', '/dashboard', '/customers', '/prescriptions'];

/** The shop, branch and user an offline bill of this session belongs to. */
export function sessionScope(session: Session | null | undefined): OutboxScope | null {
  if (!session?.company) return null;
  return { company_id: Number(session.company.id), branch_id: session.branch?.id ?? null, user_id: session.user?.id ?? null };
}

/** The request body of the bill as it stands, with the payments of the dialog. */
export function saleBody(bill: BillDraft, totals: SaleTotals, clientUuid: string, payments: SalePaymentInput[]): SaleInput {
  const points = Number(bill.redeem_points ?? 0);
  return buildSaleInput({
    header: {
      client_uuid: clientUuid,
      sale_type: bill.sale_type,
      document_type: bill.document_type,
      bill_date: bill.bill_date,
      customer_id: bill.customer_id,
      customer_name: bill.customer_name,
      customer_phone: bill.customer_phone,
      doctor_id: bill.doctor_id,
      doctor_name: bill.doctor_name,
      notes: bill.notes,
      prescription_id: bill.prescription?.id ?? null,
    },
    lines: bill.lines,
    totals,
    redeemed: points > 0 ? { points, value: Number(bill.redeem_value ?? 0) } : null,
    payments,
  });
}

function withoutServerErrors(lines: readonly BillDraftLine[]): BillDraftLine[] {
  return lines.map((line) => {
    if (line.server_error === undefined) return line;
    const rest = { ...line };
    delete rest.server_error;
    return rest;
  });
}

export interface SaveBillApi {
  saving: boolean;
  result: SaveResult | null;
  /** The print document of the last save in this tab; kept across new bills. */
  lastDoc: PrintDoc | null;
  errorHeading: string | null;
  errorList: string[];
  save: (payments: SalePaymentInput[], change: number) => Promise<void>;
  /** Drops the save result and the messages (a new bill); the last document stays. */
  reset: () => void;
  clearErrors: () => void;
}

export function useSaveBill(bill: BillDraft, totals: SaleTotals, dispatch: (change: BillChange) => void): SaveBillApi {
  const { session } = useAuth();
  const toast = useToast();
  const queryClient = useQueryClient();
  const [saving, setSaving] = useState(false);
  const [result, setResult] = useState<SaveResult | null>(null);
  const [lastDoc, setLastDoc] = useState<PrintDoc | null>(null);
  const [errorHeading, setErrorHeading] = useState<string | null>(null);
  const [errorList, setErrorList] = useState<string[]>([]);

  // The latest bill and totals, also between renders; the busy mark is set synchronously so
  // that two saves asked for in one tick send one request.
  const billRef = useRef(bill);
  const totalsRef = useRef(totals);
  billRef.current = bill;
  totalsRef.current = totals;
  const busy = useRef(false);
  const scopeRef = useRef(sessionScope(session));
  scopeRef.current = sessionScope(session);
  const markedLines = useRef<BillDraftLine[] | null>(null);

  const apply = useCallback(
    (change: BillChange) => {
      dispatch(change);
      if (change.type === 'set') billRef.current = { ...billRef.current, ...change.patch };
    },
    [dispatch],
  );

  // Per-line server messages last until the next change of the lines.
  useEffect(() => {
    if (bill.lines === markedLines.current) return;
    markedLines.current = null;
    if (bill.lines.some((l) => l.server_error !== undefined)) apply({ type: 'set', patch: { lines: withoutServerErrors(bill.lines) } });
  }, [bill.lines, apply]);

  const clearErrors = useCallback(() => {
    setErrorHeading(null);
    setErrorList([]);
  }, []);

  const reset = useCallback(() => {
    setResult(null);
    clearErrors();
  }, [clearErrors]);

  const save = useCallback(
    async (payments: SalePaymentInput[], change: number) => {
      if (busy.current || billRef.current.saved) return;
      busy.current = true;
      setSaving(true);
      let releaseBill: (() => void) | null = null;
      try {
        const clientUuid = billRef.current.client_uuid ?? uuid();
        if (billRef.current.client_uuid !== clientUuid) apply({ type: 'set', patch: { client_uuid: clientUuid } });
        const current = billRef.current;
        const currentTotals = totalsRef.current;
        const body = saleBody(current, currentTotals, clientUuid, payments);
        clearErrors();
        if (current.lines.some((l) => l.server_error !== undefined))
          apply({ type: 'set', patch: { lines: withoutServerErrors(current.lines) } });

        const scope = scopeRef.current;
        const stored = body as unknown as Record<string, unknown> & { client_uuid: string };
        const info = { amount: currentTotals.grandTotal, customer_name: body.customer_name };
        // A device whose storage fails still saves online; the offline path then reports it.
        releaseBill = scope ? await beginCounterSend(stored, info, scope).catch(() => null) : null;

        let answer;
        try {
          answer = await postSale(body);
        } catch (error) {
          if (isUnreachable(error)) {
            const persistent = persistentStorageWithin(PERSIST_ANSWER_MS);
            try {
              if (!scope) throw new Error('No shop is signed in on this page.');
              await enqueueOfflineSale(stored, { ...info, sent: true }, scope);
            } catch (storeError) {
              setErrorHeading(offlineStoreFailed(errorMessage(storeError)));
              return;
            }
            const volatile = !(await persistent);
            apply({ type: 'set', patch: { saved: true } });
            const doc = cartToPrintDoc(billRef.current, currentTotals, offlineBillExtra(clientUuid, body.payments, change));
            setLastDoc(doc);
            setResult({
              kind: 'offline',
              clientUuid,
              offlineNo: offlineBillNo(clientUuid),
              grandTotal: currentTotals.grandTotal,
              change,
              volatile,
            });
            return;
          }
          // The server answered: the bill stays on the screen, not in the outbox.
          await settleCounterSend(clientUuid, null).catch(() => undefined);
          const fields = validationErrors(error);
          if (Object.keys(fields).length > 0) {
            const { byKey, list } = serverLineMessages(fields, billRef.current.lines);
            if (byKey.size > 0) {
              const lines = billRef.current.lines.map((l) => (byKey.has(l.key) ? { ...l, server_error: byKey.get(l.key) } : l));
              markedLines.current = lines;
              apply({ type: 'set', patch: { lines } });
            }
            setErrorHeading(FIX_HEADING);
            setErrorList(list);
          } else {
            setErrorHeading(errorMessage(error));
          }
          return;
        }

        const sale = answer.data;
        await settleCounterSend(clientUuid, sale).catch(() => undefined);
        const duplicate = answer.duplicate === true;
        const orderId = billRef.current.order_id ?? null;
        apply({ type: 'set', patch: { saved: true, order_id: null } });
        if (orderId !== null && !duplicate) {
          apiClient
            .post(`/orders/${orderId}/billed`, { sale_id: sale.id })
            .then(() => invalidatePrefixes(queryClient, '/orders'))
            .catch((error: unknown) => toast.error(orderNotClosed(errorMessage(error))));
        }
        const doc = saleToPrintDoc(sale, change);
        setLastDoc(doc);
        setResult({ kind: 'online', sale, duplicate, change });
        void invalidatePrefixes(queryClient, ...SAVED_SALE_PREFIXES).catch(() => undefined);
      } finally {
        releaseBill?.();
        busy.current = false;
        setSaving(false);
      }
    },
    [apply, clearErrors, queryClient, toast],
  );

  return { saving, result, lastDoc, errorHeading, errorList, save, reset, clearErrors };
}
