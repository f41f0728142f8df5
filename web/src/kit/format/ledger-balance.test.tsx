// The ledger balance's colour: red when owed to the shop (Dr), green when owed by it (Cr),
// none for what rounds to zero.
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { LedgerBalance } from './LedgerBalance';

describe('LedgerBalance', () => {
  it.each([
    [-2500, '2,500.00 Cr', 'cr'],
    [1234567.5, '12,34,567.50 Dr', 'dr'],
    [-0.001, '0.00', ''],
  ])('LedgerBalance of %j is %s in the %s colour', (value, text, side) => {
    const { container } = render(<LedgerBalance value={value} />);
    const span = container.firstElementChild as HTMLElement;
    expect(span.textContent).toBe(text);
    expect(span.className.replace('ledger-balance', '').trim()).toBe(side);
  });
});
