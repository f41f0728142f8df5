// What the payment dialog shows once the bill is saved: the number it was booked (or kept)
// under, the amounts, the print buttons and "New bill".
import { Check, CloudOff } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { isNativeApp } from '../../core/bridge';
import { VOLATILE_STORAGE_WARNING } from '../../core/outbox';
import { toNumber } from '../../core/money';
import type { Sale } from '../../core/records/sale';
import { BillActions, Kbd, formatNumber, useShortcut } from '../../kit';
import { BillKindToggle, type BillKind, type PrintFormat } from '../../print';
import { DUPLICATE_ANSWER, OFFLINE_SAVED } from './checkout';

export type SaveResult =
  | { kind: 'online'; sale: Sale; duplicate: boolean; change: number }
  | { kind: 'offline'; clientUuid: string; offlineNo: string; grandTotal: number; change: number; volatile?: boolean };

export interface AnswerViewProps {
  result: SaveResult;
  kind: BillKind;
  onKind: (kind: BillKind) => void;
  /** Prints the bill; no format means the company's default. */
  onPrint: (format?: PrintFormat) => void;
  onNew: () => void;
}

export function answerTitle(result: SaveResult): string {
  return result.kind === 'online' ? 'Bill saved' : 'Saved offline';
}

export function AnswerView({ result, kind, onKind, onPrint, onNew }: AnswerViewProps) {
  const newRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    newRef.current?.focus();
  }, []);
  useShortcut('print', () => onPrint());
  useShortcut('new', () => onNew());

  const online = result.kind === 'online';
  const net = online ? toNumber(result.sale.net_amount) : result.grandTotal;
  const balance = online ? toNumber(result.sale.balance_amount) : 0;
  return (
    <div className="pay-answer">
      {online ? (
        <div className="pay-band pay-band-ok" data-testid="answer-band">
          <Check size={28} aria-hidden />
          <div>
            <div className="small">{result.duplicate ? DUPLICATE_ANSWER : 'Invoice'}</div>
            <div className="pay-number">{result.sale.invoice_no}</div>
          </div>
        </div>
      ) : (
        <div className="pay-band pay-band-offline" data-testid="answer-band">
          <CloudOff size={28} aria-hidden />
          <div>
            <div className="small">{OFFLINE_SAVED}</div>
            <div className="pay-number">{result.offlineNo}</div>
            {result.volatile ? <div className="small">{VOLATILE_STORAGE_WARNING}</div> : null}
          </div>
        </div>
      )}
      <div className="pay-figures">
        <div className="pay-fig">
          <span>Net amount</span>
          <b>{`₹ ${formatNumber(net)}`}</b>
        </div>
        {balance > 0 ? (
          <div className="pay-fig neg">
            <span>Balance (credit)</span>
            <b>{`₹ ${formatNumber(balance)}`}</b>
          </div>
        ) : null}
        <div className="pay-fig">
          <span>Change due</span>
          <b>{`₹ ${formatNumber(result.change)}`}</b>
        </div>
      </div>
      <div className="pay-actions pay-answer-actions">
        <BillKindToggle value={kind} onChange={onKind} />
        <button type="button" className="btn" onClick={() => onPrint()}>
          Print bill <Kbd action="print" />
        </button>
        <button type="button" className="btn" onClick={() => onPrint('receipt')}>
          Thermal
        </button>
        <button type="button" className="btn" onClick={() => onPrint('a4')}>
          A4 bill
        </button>
        {online ? <BillActions saleId={result.sale.id} invoiceNo={result.sale.invoice_no} kind={kind} /> : null}
        <span className="grow" />
        <button ref={newRef} type="button" className="btn btn-primary" data-new-bill onClick={onNew}>
          New bill <Kbd action="new" />
          {isNativeApp() ? null : ' / Enter'}
        </button>
      </div>
    </div>
  );
}
