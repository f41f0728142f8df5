import { describe, expect, it } from 'vitest';
import type { BillDraftLine } from './bill';
import { marginFigures } from './margin';

const line = (key: string, cost: number | null, quantity = 1, free_qty = 0) => ({ key, cost, quantity, free_qty }) as BillDraftLine;
const totals = (taxable: number, lineTaxable: number[] = []) => ({ taxable, lines: lineTaxable.map((t) => ({ taxable: t })) }) as never;

describe('marginFigures', () => {
  it.each([
    ['5 % is orange', 950, { margin: 50, tone: 'orange', percent: 5 }],
    ['20 % is green', 800, { margin: 200, tone: 'green', percent: 20 }],
    ['a loss is red', 1100, { margin: -100, tone: 'red', percent: -10 }],
  ])('taxable 1000 and cost %s', (_name, cost, expected) => {
    expect(marginFigures([line('a', cost)], totals(1000, [1000]), null)).toMatchObject({ ...expected, cost, missingCost: false, line: null });
  });

  it('counts lines without cost as 0 and says so; taxable 0 is 0 %', () => {
    expect(marginFigures([line('a', null)], totals(1000), null)).toMatchObject({ cost: 0, missingCost: true, margin: 1000 });
    expect(marginFigures([line('a', 5)], totals(0), null)).toMatchObject({ percent: 0, margin: -5, tone: 'orange' });
  });

  it('takes the current line on its own value before the bill discount, free units at cost too', () => {
    const f = marginFigures([line('a', 10, 2, 1), line('b', null)], totals(90, [100, 20]), 'a');
    expect(f.cost).toBe(30);
    expect(f.line).toEqual({ margin: 70, percent: 70, tone: 'green' });
    expect(marginFigures([line('a', 10), line('b', null)], totals(90, [100, 20]), 'b').line).toBeNull();
  });
});
