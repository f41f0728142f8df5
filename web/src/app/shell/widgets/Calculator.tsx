import { useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { Modal, copyText } from '../../../kit';
import { calculate, calculatorInput, formatResult, plainResult, pushHistory } from './calculator';

const PAD: readonly string[] = ['7', '8', '9', '/', '4', '5', '6', '*', '1', '2', '3', '-', '0', '.', '%', '+', '(', ')', 'C', '='];

export interface CalculatorProps {
  open: boolean;
  onClose: () => void;
}

/** The calculator (F9): the history stays while the page is open, the expression does not. */
export function Calculator({ open, onClose }: CalculatorProps) {
  const [history, setHistory] = useState<string[]>([]);
  return (
    <Modal open={open} onClose={onClose} title="Calculator (F9)" size="sm" initialFocus=".calc-input">
      <CalculatorBody history={history} setHistory={setHistory} />
    </Modal>
  );
}

function CalculatorBody({ history, setHistory }: { history: string[]; setHistory: (h: string[]) => void }) {
  const [expression, setExpression] = useState('');
  const result = calculate(expression);

  const equals = () => {
    if (result === null) return;
    setHistory(pushHistory(history, `${expression} = ${formatResult(result)}`));
    setExpression(plainResult(result));
  };
  const press = (key: string) => {
    if (key === 'C') setExpression('');
    else if (key === '=') equals();
    else setExpression((e) => e + key);
  };
  const onKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' || event.key === '=') {
      event.preventDefault();
      equals();
    }
  };

  return (
    <div className="calc">
      <input
        className="input calc-input"
        aria-label="Expression"
        inputMode="decimal"
        autoComplete="off"
        value={expression}
        onChange={(e) => setExpression(calculatorInput(e.target.value))}
        onKeyDown={onKeyDown}
      />
      <div className="calc-result" aria-live="polite" data-testid="calc-result">
        {result === null ? '' : `= ${formatResult(result)}`}
      </div>
      <div className="calc-keys">
        {PAD.map((key) => (
          <button
            key={key}
            type="button"
            tabIndex={-1}
            className={key === '=' ? 'btn btn-primary calc-key' : 'btn calc-key'}
            onClick={() => press(key)}
          >
            {key}
          </button>
        ))}
      </div>
      <div className="calc-actions">
        <button
          type="button"
          className="btn btn-sm"
          disabled={result === null}
          onClick={() => {
            if (result !== null) void copyText(formatResult(result));
          }}
        >
          Copy result
        </button>
      </div>
      {history.length > 0 ? (
        <ol className="calc-history" aria-label="History">
          {history.map((line, i) => (
            <li key={`${i}-${line}`}>{line}</li>
          ))}
        </ol>
      ) : null}
    </div>
  );
}
