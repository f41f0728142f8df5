// The e-invoice panel's rules: when it shows, which buttons it offers, and the prompt chains
// that gather what each action sends. The chains take the prompt as an argument, so they are
// tested without a screen.
import { toNumber } from '../../core/money';
import type { EInvoiceStatus } from '../../core/records';
import type { PromptOptions } from '../../kit';

export type Ask = (message: string, options?: PromptOptions) => Promise<string | null>;

/** The government e-way bill portal named after the JSON download (never called from here). */
export const EWAY_PORTAL = 'https://ewaybillgst.gov.in';

export interface EwayBillRequest {
  vehicle_no: string | null;
  distance: number;
  trans_mode: '1';
  vehicle_type: 'R';
}

export interface PanelButtons {
  generate: boolean;
  json: boolean;
  enterIrn: boolean;
  cancelIrn: boolean;
  eway: boolean;
  enterEwb: boolean;
  cancelEwb: boolean;
}

/** Nothing shows until the state has come, nor for a sale with nothing to register or advise. */
export function panelShown(state: EInvoiceStatus | null | undefined): state is EInvoiceStatus {
  if (!state) return false;
  return state.b2b || !!state.eway?.eway_bill_no || !!state.eway?.recommended;
}

export function panelButtons(state: EInvoiceStatus, canManage: boolean): PanelButtons {
  const open = state.b2b && (state.status === 'pending' || state.status === 'cancelled');
  const noEway = !state.eway?.eway_bill_no;
  return {
    generate: canManage && open && state.api,
    json: canManage && open,
    enterIrn: canManage && open && !state.api,
    cancelIrn: canManage && state.can_cancel,
    eway: canManage && noEway,
    enterEwb: canManage && noEway && !state.api,
    cancelEwb: canManage && !!state.eway?.can_cancel,
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The local date and time as yyyy-mm-dd hh:mm: what the portal shows the shop. */
export function localStamp(now: Date): string {
  return (
    `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())} ` + `${pad(now.getHours())}:${pad(now.getMinutes())}`
  );
}

export interface ManualIrn {
  irn: string;
  ack_no: string;
  ack_date: string;
  signed_qr: string | null;
}

/** The four "Enter IRN" prompts; null when one of the first three is cancelled. */
export async function askManualIrn(ask: Ask, now: Date = new Date()): Promise<ManualIrn | null> {
  const title = 'Enter IRN';
  const irn = await ask('Paste the 64-character IRN from the e-invoice portal.', { title, label: 'IRN', required: true });
  if (irn === null) return null;
  const ackNo = await ask('Acknowledgement number (Ack No).', { title, label: 'Ack No', required: true });
  if (ackNo === null) return null;
  const ackDate = await ask('Acknowledgement date and time, as shown on the portal.', {
    title,
    label: 'Ack date',
    required: true,
    defaultValue: localStamp(now),
  });
  if (ackDate === null) return null;
  const qr = await ask('Signed QR code (optional - printed on the bill).', { title, label: 'Signed QR', multiline: true });
  const signed = qr?.trim() ?? '';
  return { irn: irn.trim(), ack_no: ackNo.trim(), ack_date: ackDate.trim(), signed_qr: signed === '' ? null : signed };
}

/** The two cancellation prompts (reason code, remarks); null when either is cancelled. */
export async function askCancellation(
  ask: Ask,
  what: 'irn' | 'eway',
  reasons: Readonly<Record<string, string>> | null | undefined,
): Promise<{ reason_code: string; reason: string } | null> {
  const title = what === 'irn' ? 'Cancel IRN' : 'Cancel e-way bill';
  const codes = Object.entries(reasons ?? {})
    .map(([code, text]) => `${code} = ${text}`)
    .join(', ');
  const code = await ask(`Reason code: ${codes}`, { title, danger: true, label: 'Reason code (1-4)', required: true, defaultValue: '2' });
  if (code === null) return null;
  const remarks = await ask('Remarks', { title, danger: true, label: 'Remarks', required: true });
  if (remarks === null) return null;
  return { reason_code: code.trim(), reason: remarks };
}

/** The e-way bill prompts: the vehicle (Cancel ends), then the distance (Cancel counts as 0). */
export async function askEway(ask: Ask): Promise<EwayBillRequest | null> {
  const title = 'E-way bill';
  const vehicle = await ask('Vehicle number (leave empty for Part-A only).', { title, label: 'Vehicle no' });
  if (vehicle === null) return null;
  const distance = await ask('Approximate distance in km.', { title, label: 'Distance (km)', defaultValue: '0' });
  const vehicleNo = vehicle.trim();
  return {
    vehicle_no: vehicleNo === '' ? null : vehicleNo,
    distance: toNumber(distance ?? ''),
    trans_mode: '1',
    vehicle_type: 'R',
  };
}

/** The request as query parameters of the JSON download: a null vehicle is left out. */
export function ewayQuery(request: EwayBillRequest): Record<string, string | number> {
  const out: Record<string, string | number> = {
    distance: request.distance,
    trans_mode: request.trans_mode,
    vehicle_type: request.vehicle_type,
  };
  if (request.vehicle_no !== null) out.vehicle_no = request.vehicle_no;
  return out;
}

/** The manual e-way bill number prompt; null when cancelled. */
export async function askEwayNumber(ask: Ask): Promise<string | null> {
  const number = await ask('12-digit e-way bill number from the portal.', {
    title: 'E-way bill',
    label: 'E-way bill no',
    required: true,
  });
  return number === null ? null : number.trim();
}

/** "IRN {first 16}… · Ack {ack_no} · {local date and time}". */
export function irnLine(state: Pick<EInvoiceStatus, 'irn' | 'ack_no' | 'ack_date'>, when: (iso: string | null) => string): string {
  return `IRN ${(state.irn ?? '').slice(0, 16)}… · Ack ${state.ack_no} · ${when(state.ack_date)}`;
}
