// The e-invoice and e-way bill card of a sale: its state as the Shop Server reports it and
// the actions on it. Every action needs einvoice.manage; the server checks what is typed.
import { useQueryClient } from '@tanstack/react-query';
import { Braces, Truck, Zap } from 'lucide-react';
import { useState } from 'react';
import { invalidatePrefixes, useList } from '../../core/data';
import { apiClient, errorMessage, fetchBlob } from '../../core/http';
import { saveBlob } from '../../core/download';
import {
  EINVOICE_STATUS_LABELS,
  EINVOICE_STATUS_TONES,
  type EInvoiceState,
  type EInvoiceStatus,
  type Id,
} from '../../core/records';
import { useAuth } from '../../core/session';
import { Badge, formatDateTime, readFailure, useDialogs, useToast } from '../../kit';
import {
  EWAY_PORTAL,
  askCancellation,
  askEway,
  askEwayNumber,
  askManualIrn,
  ewayQuery,
  irnLine,
  panelButtons,
  panelShown,
  type Ask,
} from './einvoice-flows';
import './einvoice.css';

async function download(path: string, params: Record<string, unknown> | undefined, fallback: string): Promise<void> {
  const { blob, filename } = await fetchBlob(path, params).catch(readFailure);
  saveBlob(blob, filename || fallback);
}

export function EInvoicePanel({ saleId }: { saleId: Id }) {
  const base = `/sales/${String(saleId)}`;
  // Read afresh each time the bill opens: a refusal's last error shows on the next opening.
  const { data } = useList<{ data?: EInvoiceStatus }>(`${base}/einvoice`, null, { staleTime: 0 });
  const state = data?.data;
  const { can } = useAuth();
  const dialogs = useDialogs();
  const toast = useToast();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);

  if (!panelShown(state)) return null;
  const buttons = panelButtons(state, can('einvoice.manage'));
  const ask: Ask = (message, options) => dialogs.prompt(message, options);

  // One action: busy while it runs, its toast on success and the state read again.
  const run = async (work: () => Promise<unknown>, done: string) => {
    setBusy(true);
    try {
      await work();
      toast.success(done);
      await invalidatePrefixes(client, base, '/einvoice');
    } catch (error) {
      toast.error(errorMessage(error));
    } finally {
      setBusy(false);
    }
  };

  const generate = () => run(() => apiClient.post(`${base}/einvoice/generate`), 'IRN generated.');
  const json = () => run(() => download(`${base}/einvoice/json`, undefined, 'einvoice.json'), 'JSON downloaded.');
  const enterIrn = async () => {
    const body = await askManualIrn(ask);
    if (body) await run(() => apiClient.post(`${base}/einvoice/irn`, body), 'IRN saved.');
  };
  const cancel = async (what: 'irn' | 'eway') => {
    const body = await askCancellation(ask, what, what === 'irn' ? state.irn_cancel_reasons : state.eway_cancel_reasons);
    if (body) await run(() => apiClient.post(`${base}/${what === 'irn' ? 'einvoice' : 'eway'}/cancel`, body), 'Cancelled.');
  };
  const eway = async () => {
    const request = await askEway(ask);
    if (!request) return;
    if (state.api) await run(() => apiClient.post(`${base}/eway/generate`, request), 'E-way bill generated.');
    else
      await run(
        () => download(`${base}/eway/json`, ewayQuery(request), 'ewaybill.json'),
        `E-way bill JSON downloaded - upload it on ${EWAY_PORTAL}.`,
      );
  };
  const enterEwb = async () => {
    const number = await askEwayNumber(ask);
    if (number !== null) await run(() => apiClient.post(`${base}/eway`, { eway_bill_no: number }), 'E-way bill saved.');
  };

  const status = state.status as EInvoiceState;
  const ewayNo = state.eway?.eway_bill_no;
  return (
    <section className="card einvoice-panel" aria-label="E-invoice">
      <div className="einvoice-row">
        <strong>E-invoice</strong>
        {state.b2b ? <Badge tone={EINVOICE_STATUS_TONES[status] ?? 'gray'}>{EINVOICE_STATUS_LABELS[status] ?? state.status}</Badge> : null}
        {state.irn ? (
          <small className="mono einvoice-irn" title={state.irn}>
            {irnLine(state, formatDateTime)}
          </small>
        ) : null}
        {ewayNo ? <Badge tone={state.eway.status === 'cancelled' ? 'gray' : 'blue'}>{`EWB ${ewayNo}`}</Badge> : null}
        <span className="grow" />
        <span className="einvoice-actions">
          {buttons.generate ? (
            <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void generate()}>
              <Zap size={14} aria-hidden /> Generate IRN
            </button>
          ) : null}
          {buttons.json ? (
            <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void json()}>
              <Braces size={14} aria-hidden /> JSON
            </button>
          ) : null}
          {buttons.enterIrn ? (
            <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void enterIrn()}>
              Enter IRN
            </button>
          ) : null}
          {buttons.cancelIrn ? (
            <button type="button" className="btn btn-sm einvoice-danger" disabled={busy} onClick={() => void cancel('irn')}>
              Cancel IRN
            </button>
          ) : null}
          {buttons.eway ? (
            <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void eway()}>
              <Truck size={14} aria-hidden /> E-way bill
            </button>
          ) : null}
          {buttons.enterEwb ? (
            <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void enterEwb()}>
              Enter EWB no
            </button>
          ) : null}
          {buttons.cancelEwb ? (
            <button type="button" className="btn btn-sm einvoice-danger" disabled={busy} onClick={() => void cancel('eway')}>
              Cancel EWB
            </button>
          ) : null}
        </span>
      </div>
      {state.errors?.length ? (
        <ul className="einvoice-errors">
          {state.errors.map((text) => (
            <li key={text}>{text}</li>
          ))}
        </ul>
      ) : null}
      {state.last_error ? <div className="einvoice-error">{`Last error: ${state.last_error}`}</div> : null}
    </section>
  );
}
