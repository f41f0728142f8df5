// An e-invoice state for tests: a pending B2B invoice in manual mode, changed by the caller.
import type { EInvoiceStatus } from '../../core/records';

export function state(extra: Partial<EInvoiceStatus> = {}, eway: Partial<EInvoiceStatus['eway']> = {}): EInvoiceStatus {
  return {
    b2b: true,
    status: 'pending',
    irn: null,
    ack_no: '',
    ack_date: null,
    api: false,
    can_cancel: false,
    irn_cancel_reasons: { 1: 'Duplicate', 2: 'Data entry mistake' },
    eway_cancel_reasons: { 1: 'Duplicate', 2: 'Order cancelled' },
    errors: [],
    last_error: null,
    ...extra,
    eway: { eway_bill_no: null, status: null, can_cancel: false, recommended: false, ...eway },
  };
}
