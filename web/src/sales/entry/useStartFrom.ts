// Bills that start from elsewhere: "Repeat bill" of a sale (`repeatSaleId`) and a patient
// order (`orderId`). Each value is acted on once per tab; lines come at today's batches.
import { useEffect, useRef } from 'react';
import { apiClient, errorMessage } from '../../core/http';
import { useTab } from '../../core/workspace';
import { useToast } from '../../kit';
import { WALK_IN, type BillChange } from './bill';
import type { BillLinesAnswer } from './offers';
import { useAddBillLines } from './useAddBillLines';

interface Party {
  customer_id?: number | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  doctor_id?: number | null;
  doctor_name?: string | null;
}

export interface RepeatLines extends BillLinesAnswer, Party {
  invoice_no?: string | null;
}

export interface OrderLines extends BillLinesAnswer, Party {
  order_no?: string | null;
  unmatched?: ReadonlyArray<{ name: string }> | null;
}

export interface StartFromContext {
  dispatch: (change: BillChange) => void;
}

/** A positive whole id from a tab parameter, else null. */
export function idParam(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && /^\d+$/.test(value.trim()) ? Number(value) : NaN;
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

function text(value: string | null | undefined): string {
  return value ?? '';
}

export function useStartFrom(context: StartFromContext): void {
  const { params, nonce } = useTab();
  const toast = useToast();
  const done = useRef(new Set<string>());
  const addBillLines = useAddBillLines();
  const latest = useRef({ ...context, addBillLines });
  latest.current = { ...context, addBillLines };

  const repeatId = idParam(params.repeatSaleId);
  const orderId = idParam(params.orderId);

  useEffect(() => {
    const addLines = (answer: BillLinesAnswer) => latest.current.addBillLines(answer);

    if (repeatId !== null && !done.current.has(`repeat:${repeatId}`)) {
      done.current.add(`repeat:${repeatId}`);
      apiClient
        .get<{ data: RepeatLines }>(`/sales/${repeatId}/repeat-lines`)
        .then((answer) => {
          const data = answer.data.data;
          latest.current.dispatch({
            type: 'set',
            patch: {
              customer_id: data.customer_id ?? null,
              customer_name: data.customer_name || WALK_IN,
              customer_phone: text(data.customer_phone),
              doctor_id: data.doctor_id ?? null,
              doctor_name: text(data.doctor_name),
            },
          });
          addLines(data);
          toast.info(`Items of bill ${data.invoice_no ?? ''} added - check quantities and save.`);
        })
        .catch((error: unknown) => toast.error(errorMessage(error)));
    }

    if (orderId !== null && !done.current.has(`order:${orderId}`)) {
      done.current.add(`order:${orderId}`);
      // The order is closed after saving even when its lines could not be read.
      latest.current.dispatch({ type: 'set', patch: { order_id: orderId } });
      apiClient
        .get<{ data: OrderLines }>(`/orders/${orderId}/bill-lines`)
        .then((answer) => {
          const data = answer.data.data;
          latest.current.dispatch({
            type: 'set',
            patch: {
              customer_id: data.customer_id ?? null,
              customer_name: text(data.customer_name),
              customer_phone: text(data.customer_phone),
              doctor_id: data.doctor_id ?? null,
              doctor_name: text(data.doctor_name),
              notes: `Order ${data.order_no ?? orderId}`,
            },
          });
          addLines(data);
          const unmatched = (data.unmatched ?? []).map((u) => u.name);
          if (unmatched.length) toast.info(`Not in item master (add manually): ${unmatched.join(', ')}`);
        })
        .catch((error: unknown) => toast.error(errorMessage(error)));
    }
  }, [repeatId, orderId, nonce, toast]);
}
