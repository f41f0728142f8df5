// The bill of a billing tab as its parts see it: the screen provides it, and the offers,
// checkout and start-from parts read it without importing the screen.
import { createContext, useContext, type ReactNode } from 'react';
import type { ItemLookupHit, LookupBatch } from '../../core/records/items';
import type { SaleTotals } from '../../core/sales/totals';
import type { BillChange, BillDraft, BillDraftLine, LineIssues } from './bill';
import type { CellColumn } from './BillGrid';

export type FocusTarget = 'search' | { key: string; col: CellColumn };

/** What the bill's neighbours on the screen (offers, payment, held bills) work with. */
export interface BillContextValue {
  bill: BillDraft;
  dispatch: (change: BillChange) => void;
  totals: SaleTotals;
  issues: Map<string, LineIssues>;
  blocking: boolean;
  current: BillDraftLine | null;
  setCurrentKey: (key: string | null) => void;
  requestFocus: (target: FocusTarget) => void;
  /** Puts a chosen batch on the bill by the picking rules (replacing a line when named). */
  pickBatch: (item: ItemLookupHit, batch: LookupBatch, replaceKey?: string) => void;
  /** Picks an item as the search does: refused with a toast, its one batch taken, or the batch chooser. */
  pickItem: (item: ItemLookupHit, replaceKey?: string) => void;
  flagship: boolean;
  gstOff: boolean;
  /** The shop dates invoices freely (flagship bills are on). */
  flagshipEnabled: boolean;
  /** A new bill without asking (after holding). */
  startNew: () => void;
  /** Puts a bill in place of the current one without asking: save result cleared, first line current, search focused. */
  loadBill: (bill: BillDraft) => void;
}

export const BillContext = createContext<BillContextValue | null>(null);

export function useBill(): BillContextValue {
  const value = useContext(BillContext);
  if (!value) throw new Error('useBill outside the billing screen');
  return value;
}

/** The places the offers, payment and prescription parts of the screen plug into. */
export interface SalesEntryViewProps {
  /** Space in the grid and "Item Disc": the item discount of the current line. */
  onItemDiscount?: (line: BillDraftLine) => void;
  /** "Total Disc". */
  onBillDiscount?: () => void;
  /** "Kit" and Alt+K. */
  onKit?: () => void;
  /** Minus in the grid: the sales return chooser. */
  onReturnMode?: () => void;
  /** Payment after the screen's own checks passed (or for a saved bill). */
  onPayment?: () => void;
  /** Print (the print part decides what an empty or saved bill prints). */
  onPrint?: () => void;
  /** Called after the bill was reset by "New". */
  onNew?: () => void;
  /** "Hold", F12 and Ctrl+H. */
  onHold?: () => void;
  /** A hold is running: the "Hold" buttons are disabled. */
  holding?: boolean;
  /** "Retrieve" and Ctrl+R: the held bills list. */
  onResume?: () => void;
  /** The held bills' counter buttons, under the search row. */
  countersRow?: ReactNode;
  /** Alt+G and the chip "Generic": substitutes of the current line. */
  onAlternatives?: (from: 'key' | 'chip') => void;
  /** Alt+B and "Short Book": note the current item (or a typed name) in the short book. */
  onShortBook?: () => void;
  /** Show the "Short Book" button (the key works for every user of the screen). */
  shortBookButton?: boolean;
  /** "Attach prescription" and "Prescription". */
  onAttachPrescription?: () => void;
  /** The number of a saved bill ("Auto" until then). */
  billNo?: string | null;
  /** The prescription box, first in the bottom row. */
  prescriptionBox?: ReactNode;
  /** More buttons of the action bar (loyalty), before "Print". */
  extraActions?: ReactNode;
  /** The margin panel's place in the totals. */
  totalsTop?: ReactNode;
  /** Dialogs of the other parts, rendered inside the bill's context. */
  children?: ReactNode;
}
