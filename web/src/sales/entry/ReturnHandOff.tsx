// The billing screen's return action (Minus in the grid): the chooser "Sales return" hands the
// cashier to the sales history in return mode, or to the shell's return without a bill. The
// bill on the screen is not touched by either path.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTab } from '../../core/workspace';
import { SalesReturnChooser, useShortcutApi } from '../../kit';
import { useBill, type SalesEntryViewProps } from './bill-context';

export function useReturnHandOff(): { viewProps: Pick<SalesEntryViewProps, 'onReturnMode'>; parts: ReactNode } {
  const [open, setOpen] = useState(false);
  const viewProps = useMemo(() => ({ onReturnMode: () => setOpen(true) }), []);
  return { viewProps, parts: <ReturnChooser open={open} onClose={() => setOpen(false)} /> };
}

function ReturnChooser({ open, onClose }: { open: boolean; onClose: () => void }) {
  const tab = useTab();
  const shortcuts = useShortcutApi();
  const { requestFocus } = useBill();
  // The shell's action runs once the chooser has closed: an open dialog keeps the keys to itself.
  const withoutBill = useRef(false);
  useEffect(() => {
    if (open || !withoutBill.current) return;
    withoutBill.current = false;
    shortcuts.trigger('returnNoBill');
  }, [open, shortcuts]);
  return (
    <SalesReturnChooser
      open={open}
      onClose={() => {
        onClose();
        requestFocus('search');
      }}
      onAgainstBill={() => {
        onClose();
        tab.open('sales-history', { mode: 'return' });
      }}
      onWithoutBill={() => {
        withoutBill.current = true;
        onClose();
      }}
    />
  );
}
