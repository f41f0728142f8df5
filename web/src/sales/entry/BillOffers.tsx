// The offers of the billing screen put together: the schemes applied by themselves, the
// item and bill discount dialogs, the kit chooser and the loyalty button.
import { useEffect, useMemo, useState } from 'react';
import { round2, toNumber } from '../../core/money';
import { useToast } from '../../kit';
import type { BillDraftLine } from './bill';
import { DiscountDialog } from './DiscountDialog';
import { KitChooser } from './KitChooser';
import { LoyaltyButton, useLoyaltyFollowsCustomer } from './LoyaltyButton';
import { useBill, type FocusTarget, type SalesEntryViewProps } from './bill-context';
import { useAddBillLines } from './useAddBillLines';
import { useActiveSchemes, useBillScheme, useItemSchemes } from './useSchemes';

export type OfferDialog = null | { kind: 'item'; key: string } | { kind: 'bill' } | { kind: 'kit' };

export interface OfferControls {
  dialog: OfferDialog;
  setDialog: (dialog: OfferDialog) => void;
  /** The billing view's handlers that open the dialogs. */
  viewProps: Pick<SalesEntryViewProps, 'onItemDiscount' | 'onBillDiscount' | 'onKit'>;
}

/** The open offer dialog, kept beside the billing view (whose handlers open it). */
export function useOfferControls(): OfferControls {
  const [dialog, setDialog] = useState<OfferDialog>(null);
  const viewProps = useMemo(
    () => ({
      onItemDiscount: (line: BillDraftLine) => setDialog({ kind: 'item', key: line.key }),
      onBillDiscount: () => setDialog({ kind: 'bill' }),
      onKit: () => setDialog({ kind: 'kit' }),
    }),
    [],
  );
  return { dialog, setDialog, viewProps };
}

/** Rendered inside the billing view: the scheme steps and the offer dialogs. */
export function BillOffers({ controls }: { controls: OfferControls }) {
  const { bill, dispatch, totals, requestFocus } = useBill();
  const toast = useToast();
  const schemes = useActiveSchemes();
  useItemSchemes(bill, schemes, dispatch);
  useBillScheme(bill, totals, schemes, dispatch, toast.info);
  useLoyaltyFollowsCustomer(bill, dispatch);
  const addBillLines = useAddBillLines();

  const { dialog, setDialog } = controls;
  const line = dialog?.kind === 'item' ? bill.lines.find((l) => l.key === dialog.key) : undefined;
  const billBase = round2(totals.gross - totals.itemDiscount);
  // Where the focus goes once the dialog is gone (after the dialog has handed back its own).
  const [focusAfter, setFocusAfter] = useState<FocusTarget | null>(null);
  useEffect(() => {
    if (dialog !== null || focusAfter === null) return;
    setFocusAfter(null);
    requestFocus(focusAfter);
  }, [dialog, focusAfter, requestFocus]);
  const closeTo = (target: FocusTarget) => {
    setDialog(null);
    setFocusAfter(target);
  };
  const close = () => closeTo('search');

  return (
    <>
      <DiscountDialog
        open={!!line}
        kind="item"
        title={line ? `Item discount - ${line.name}` : ''}
        base={line ? round2(toNumber(line.rate) * toNumber(line.quantity)) : 0}
        startPercent={line ? toNumber(line.discount_percent) : 0}
        onClose={() => closeTo(line ? { key: line.key, col: 'disc' } : 'search')}
        onApply={(percent) => {
          if (!line) return;
          dispatch({ type: 'updateLine', key: line.key, patch: { discount_percent: percent } });
          closeTo({ key: line.key, col: 'disc' });
        }}
      />
      <DiscountDialog
        open={dialog?.kind === 'bill'}
        kind="bill"
        title="Bill discount"
        base={billBase}
        startPercent={billBase > 0 ? (toNumber(bill.bill_discount) / billBase) * 100 : 0}
        onClose={close}
        onApply={(_percent, amount) => {
          dispatch({ type: 'set', patch: { bill_discount: amount } });
          close();
        }}
      />
      <KitChooser
        open={dialog?.kind === 'kit'}
        onClose={close}
        onLines={(answer) => {
          setDialog(null);
          addBillLines(answer);
        }}
      />
    </>
  );
}

/** The loyalty button for the view's action bar. */
export function BillLoyalty() {
  const { bill, totals, dispatch } = useBill();
  return <LoyaltyButton bill={bill} totals={totals} dispatch={dispatch} />;
}
