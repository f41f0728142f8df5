// A sale's e-invoice (IRN) and e-way bill state as the Shop Server answers it
// (GET /sales/{id}/einvoice), with the words and tones every screen shows for it.

export type EInvoiceState = 'pending' | 'not_ready' | 'generated' | 'cancelled';

export interface EInvoiceStatus {
  /** A B2B invoice that needs an IRN. */
  b2b: boolean;
  status: EInvoiceState | string;
  irn: string | null;
  ack_no: string;
  ack_date: string | null;
  /** The Shop Server makes IRNs and e-way bills through its provider (automatic mode). */
  api: boolean;
  can_cancel: boolean;
  irn_cancel_reasons: Record<string, string>;
  eway_cancel_reasons: Record<string, string>;
  errors: string[];
  last_error: string | null;
  eway: {
    eway_bill_no: string | null;
    status?: string | null;
    can_cancel: boolean;
    recommended: boolean;
  };
}

export const EINVOICE_STATUS_LABELS: Readonly<Record<EInvoiceState, string>> = {
  pending: 'Pending',
  not_ready: 'Not ready',
  generated: 'IRN generated',
  cancelled: 'Cancelled',
};

/** Badge tones (the kit's names) of the states. */
export const EINVOICE_STATUS_TONES: Readonly<Record<EInvoiceState, 'yellow' | 'red' | 'green' | 'gray'>> = {
  pending: 'yellow',
  not_ready: 'red',
  generated: 'green',
  cancelled: 'gray',
};

/** The government invoice registration portal, named after the bulk JSON download. */
export const EINVOICE_PORTAL = 'https://einvoice1.gst.gov.in';
