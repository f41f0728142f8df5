// The item query's rules: the product list's parameters, the stock text, the yearly bars
// and the history kinds its keys open.
import { formatQty, toNumber } from '../../kit';

export const LETTERS = ['All', ...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'] as const;
export const PRODUCTS_PER_PAGE = 200;
export const BAR_WIDTH = 60;

export type HistoryKind = 'purchases' | 'orders' | 'sales';

export const HISTORY_TITLES: Readonly<Record<HistoryKind, string>> = {
  purchases: 'Previous purchases (F2)',
  orders: 'Previous orders (F4)',
  sales: 'Previous sales (F6)',
};

/** The keys' actions and the history each opens. */
export const HISTORY_ACTIONS: ReadonlyArray<readonly [string, HistoryKind]> = [
  ['date', 'purchases'],
  ['edit', 'orders'],
  ['stock', 'sales'],
  ['itemQuery', 'purchases'],
];

export function productParams(letter: string, manufacturerId: number | null, search: string) {
  return {
    letter: letter === 'All' ? null : letter,
    manufacturer_id: manufacturerId,
    search: search.trim() === '' ? null : search,
    per_page: PRODUCTS_PER_PAGE,
  };
}

/** "3" or "3 + 4 loose". */
export function stockText(stock: unknown, loose: unknown): string {
  const extra = toNumber(loose);
  return extra > 0 ? `${formatQty(stock)} + ${formatQty(extra)} loose` : formatQty(stock);
}

export interface YearlyRow {
  label: string;
  opening: number;
  purchase: number;
  stock_out: number;
  sales: number;
  stock_in: number;
  closing: number;
}

/** The widths of a month's purchase and sales bars against the year's largest month. */
export function barWidths(rows: readonly Pick<YearlyRow, 'purchase' | 'sales'>[]) {
  const largest = Math.max(1, ...rows.flatMap((r) => [toNumber(r.purchase), toNumber(r.sales)]));
  return rows.map((r) => ({
    purchase: (toNumber(r.purchase) / largest) * BAR_WIDTH,
    sales: (toNumber(r.sales) / largest) * BAR_WIDTH,
  }));
}
