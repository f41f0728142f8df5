// The calculator's arithmetic: a small recursive-descent reader of + - * / ( ) % and
// decimal numbers, and the rounding and display of its result.

/** Evaluates an arithmetic expression; throws an Error naming what it could not read. */
export function evaluateExpression(expression: string): number {
  const text = expression.replace(/\s+/g, '').replace(/×/g, '*').replace(/÷/g, '/');
  if (text === '') return 0;
  let at = 0;

  const number = (): number => {
    const m = /^\d*\.?\d+(?:[eE][+-]?\d+)?/.exec(text.slice(at));
    if (!m) throw new Error('Bad number');
    at += m[0].length;
    let value = Number(m[0]);
    if (text[at] === '%') {
      at += 1;
      value /= 100;
    }
    return value;
  };
  const factor = (): number => {
    const ch = text[at];
    if (ch === '(') {
      at += 1;
      const value = expr();
      if (text[at] !== ')') throw new Error('Missing )');
      at += 1;
      return value;
    }
    if (ch === '-') {
      at += 1;
      return -factor();
    }
    if (ch === '+') {
      at += 1;
      return factor();
    }
    return number();
  };
  const term = (): number => {
    let value = factor();
    while (text[at] === '*' || text[at] === '/') {
      const op = text[at];
      at += 1;
      const right = factor();
      value = op === '*' ? value * right : value / right;
    }
    return value;
  };
  const expr = (): number => {
    let value = term();
    while (text[at] === '+' || text[at] === '-') {
      const op = text[at];
      at += 1;
      const right = term();
      value = op === '+' ? value + right : value - right;
    }
    return value;
  };

  const value = expr();
  if (at < text.length) throw new Error(`Unexpected ${text[at]}`);
  return value;
}

/**
 * The result of an expression rounded to six decimals (half toward +∞), or null when it is
 * empty, cannot be read, or gives no finite number ("1/0").
 */
export function calculate(expression: string): number | null {
  if (expression.trim() === '') return null;
  let value: number;
  try {
    value = evaluateExpression(expression);
  } catch {
    return null;
  }
  if (!Number.isFinite(value)) return null;
  const rounded = Math.round(value * 1e6) / 1e6;
  return Number.isFinite(rounded) ? rounded + 0 : null;
}

const DISPLAY = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 6 });

/** The result as shown: Indian grouping, at most six decimals ("1,234.5"). */
export function formatResult(value: number): string {
  return DISPLAY.format(value);
}

/** The number as typed back into the input: no grouping ("1234.5"). */
export function plainResult(value: number): string {
  return String(value);
}

/** What the input keeps of typed or pasted text: digits, blanks and + - * / ( ) . % */
export function calculatorInput(text: string): string {
  return text.replace(/[^0-9+\-*/().%\s]/g, '').replace(/[\r\n\t]/g, '');
}

export const HISTORY_LIMIT = 8;

/** The history with a new line first, at most eight lines. */
export function pushHistory(history: readonly string[], line: string): string[] {
  return [line, ...history].slice(0, HISTORY_LIMIT);
}
