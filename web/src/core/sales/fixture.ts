// The shared cases of the bill arithmetic (fixtures/sale-totals.json and
// fixtures/purchase-totals.json at the repository root), which the development Shop
// Server's tests read as well.
import purchaseCases from '../../../../fixtures/purchase-totals.json';
import cases from '../../../../fixtures/sale-totals.json';
import type { PaymentRow } from './totals';

export interface SaleTotalsCase {
  name: string;
  lines: Array<Record<string, unknown>>;
  bill_discount: unknown;
  expected: Record<string, unknown>;
}

export interface PaymentCase {
  name: string;
  net: number;
  rows: PaymentRow[];
  tendered: string;
  customer_id: number | null;
  expected: Record<string, unknown>;
}

export interface PurchaseLineCase {
  name: string;
  line: Record<string, unknown>;
  expected: Record<string, unknown>;
}

export interface SaleTotalsFixture {
  sale_totals: SaleTotalsCase[];
  payments: PaymentCase[];
  purchase_lines: PurchaseLineCase[];
}

export const saleTotalsFixture = cases as unknown as SaleTotalsFixture;

export interface PurchaseTotalsCase {
  name: string;
  lines: Array<Record<string, unknown>>;
  other_charges: unknown;
  expected: Record<string, unknown>;
}

export const purchaseTotalsFixture = purchaseCases as unknown as { purchase_totals: PurchaseTotalsCase[] };

/** The members of a result that a case names, to compare with the case's expectations. */
export function picked(result: object, expected: Record<string, unknown>): Record<string, unknown> {
  const all = result as Record<string, unknown>;
  return Object.fromEntries(Object.keys(expected).map((key) => [key, all[key]]));
}
