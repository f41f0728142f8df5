// The lines of a journal or contra voucher: an account and a debit or credit per line, the
// totals and the difference below.
import { Plus, X } from 'lucide-react';
import type { KeyboardEvent } from 'react';
import { Combobox, cls, formatNumber } from '../../kit';
import { cellInvalid, differenceText, type EntryLine, type VoucherBalance } from './voucher-entry';

export interface JournalGridActions {
  setAccount: (key: string, id: number | null, name: string) => void;
  typeAmount: (key: string, side: 'debit' | 'credit', text: string) => void;
  add: () => void;
  remove: (key: string) => void;
  focus: (key: string, col: 'account' | 'debit' | 'credit') => void;
}

export interface JournalGridProps {
  type: 'journal' | 'contra';
  lines: readonly EntryLine[];
  balance: VoucherBalance;
  /** Server messages of a line's account, by line key. */
  lineErrors: Readonly<Record<string, string>>;
  actions: JournalGridActions;
  /** Prefix of the cells' element ids, unique per tab. */
  idPrefix: string;
}

const CONTRA_PARAMS = { type: 'asset', per_page: 30 };
const JOURNAL_PARAMS = { include_parties: 1, per_page: 30 };

/** Element id of a line's cell. */
export function cellId(prefix: string, key: string, col: 'account' | 'debit' | 'credit'): string {
  return `${prefix}-${key}-${col}`;
}

const plainEnter = (e: KeyboardEvent) => e.key === 'Enter' && !e.ctrlKey && !e.altKey && !e.metaKey && !e.nativeEvent.isComposing;

export function JournalGrid({ type, lines, balance, lineErrors, actions, idPrefix }: JournalGridProps) {
  const difference = differenceText(balance);
  const unaccounted = new Set(balance.unaccounted);
  return (
    <div className="grid-wrap journal-grid">
      <table className="grid">
        <thead>
          <tr>
            <th className="jg-no">#</th>
            <th>
              Account{type === 'contra' ? <small className="muted"> (cash / bank only)</small> : null}
            </th>
            <th className="jg-amount">Debit</th>
            <th className="jg-amount">Credit</th>
            <th className="jg-remove" />
          </tr>
        </thead>
        <tbody>
          {lines.map((line, index) => {
            const n = index + 1;
            const last = index === lines.length - 1;
            const error = lineErrors[line.key];
            return (
              <tr key={line.key} data-testid={`journal-line-${n}`}>
                <td className="jg-no muted">{n}</td>
                <td className={cls('jg-account', (error || unaccounted.has(line.key)) && 'has-error')}>
                  <Combobox
                    id={cellId(idPrefix, line.key, 'account')}
                    aria-label={`Line ${n} account`}
                    path="/accounts"
                    params={type === 'contra' ? CONTRA_PARAMS : JOURNAL_PARAMS}
                    placeholder="Search account…"
                    value={line.account_id}
                    valueLabel={line.account_name}
                    onChange={(id, option) => {
                      actions.setAccount(line.key, id === null ? null : Number(id), option?.label ?? '');
                      if (id !== null) actions.focus(line.key, 'debit');
                    }}
                  />
                  {error ? (
                    <span className="field-error" role="alert">
                      {error}
                    </span>
                  ) : null}
                </td>
                {(['debit', 'credit'] as const).map((side) => (
                  <td key={side} className="jg-amount">
                    <input
                      id={cellId(idPrefix, line.key, side)}
                      className={cls('cell num', cellInvalid(line[side]) && 'invalid')}
                      type="number"
                      min={0}
                      step={0.01}
                      inputMode="decimal"
                      aria-label={`Line ${n} ${side}`}
                      aria-invalid={cellInvalid(line[side]) || undefined}
                      value={line[side]}
                      onChange={(e) => actions.typeAmount(line.key, side, e.target.value)}
                      onKeyDown={(e) => {
                        if (!plainEnter(e)) return;
                        e.preventDefault();
                        e.stopPropagation();
                        if (side === 'debit') actions.focus(line.key, 'credit');
                        else if (last) actions.add();
                        else actions.focus(lines[index + 1].key, 'account');
                      }}
                    />
                  </td>
                ))}
                <td className="jg-remove">
                  <button type="button" className="icon-btn" title="Remove line" aria-label="Remove line" tabIndex={-1} onClick={() => actions.remove(line.key)}>
                    <X size={14} />
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
        <tfoot>
          <tr>
            <td />
            <td>
              <button type="button" className="btn btn-sm" onClick={() => actions.add()}>
                <Plus size={13} /> Add line
              </button>
              <span className="small muted"> Enter on the last credit cell adds a line</span>
            </td>
            <td className="num">
              <strong>{formatNumber(balance.dr)}</strong>
            </td>
            <td className="num">
              <strong>{formatNumber(balance.cr)}</strong>
            </td>
            <td />
          </tr>
          <tr>
            <td />
            <td className="muted">Difference</td>
            <td colSpan={2} className={cls('num jg-difference', difference.tone)} data-testid="journal-difference">
              {difference.text}
            </td>
            <td />
          </tr>
        </tfoot>
      </table>
    </div>
  );
}
