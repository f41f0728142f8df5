// What the bill earns over its purchase cost, as the margin panel shows it.
import { round2 } from '../../core/money';
import type { SaleTotals } from '../../core/sales/totals';
import type { BillDraftLine } from './bill';

export const MARGIN_HIDDEN_KEY = 'qv.pos.marginHidden';

export type MarginTone = 'red' | 'orange' | 'green';

export interface MarginFigure {
  margin: number;
  percent: number;
  tone: MarginTone;
}

export interface MarginFigures extends MarginFigure {
  taxable: number;
  cost: number;
  /** Some line has no purchase cost (its cost counts as 0). */
  missingCost: boolean;
  /** The current line's figure, when it has a cost. */
  line: MarginFigure | null;
}

/** Red below 0 %, orange below 8 %, green otherwise. */
export function marginTone(percent: number): MarginTone {
  return percent < 0 ? 'red' : percent < 8 ? 'orange' : 'green';
}

function figure(value: number, cost: number): MarginFigure {
  const margin = round2(value - cost);
  const percent = value > 0 ? (margin / value) * 100 : 0;
  return { margin, percent, tone: marginTone(percent) };
}

/** A line's purchase cost: its billed and free units at the batch's cost. */
function lineCost(line: BillDraftLine): number {
  return (line.cost ?? 0) * (line.quantity + (line.free_qty ?? 0));
}

/**
 * The bill's margin on its value excluding GST after every discount; the current line's on
 * that line's value excluding GST before the bill discount.
 */
export function marginFigures(lines: readonly BillDraftLine[], totals: Pick<SaleTotals, 'taxable' | 'lines'>, currentKey: string | null): MarginFigures {
  const cost = round2(lines.reduce((sum, l) => sum + lineCost(l), 0));
  const at = currentKey === null ? -1 : lines.findIndex((l) => l.key === currentKey);
  const current = at >= 0 ? lines[at] : null;
  return {
    ...figure(totals.taxable, cost),
    taxable: totals.taxable,
    cost,
    missingCost: lines.some((l) => l.cost === null || l.cost === undefined),
    line: current && current.cost != null && totals.lines[at] ? figure(totals.lines[at].taxable, lineCost(current)) : null,
  };
}
