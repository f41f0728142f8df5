import { FileSearch, Undo2 } from 'lucide-react';
import { Modal } from '../dialogs/Modal';
import { Kbd, useShortcut } from '../keyboard/ShortcutProvider';
import './returns.css';

export interface SalesReturnChooserProps {
  open: boolean;
  onClose: () => void;
  onAgainstBill: () => void;
  onWithoutBill: () => void;
}

/** The return key inside the chooser picks "Without bill" rather than opening a dialog on top of it. */
function WithoutBillKey({ onWithoutBill }: { onWithoutBill: () => void }) {
  useShortcut('returnNoBill', () => onWithoutBill());
  return null;
}

/** "Sales return": against a bill or without one; the caller decides what each does. */
export function SalesReturnChooser({ open, onClose, onAgainstBill, onWithoutBill }: SalesReturnChooserProps) {
  return (
    <Modal open={open} onClose={onClose} title="Sales return" size="sm" initialFocus=".return-against">
      <WithoutBillKey onWithoutBill={onWithoutBill} />
      <div className="return-choices">
        <button type="button" className="btn btn-lg return-against" onClick={onAgainstBill}>
          <FileSearch size={18} aria-hidden="true" /> Against a bill (pick the bill)
        </button>
        <button type="button" className="btn btn-lg" onClick={onWithoutBill}>
          <Undo2 size={18} aria-hidden="true" /> Without bill <Kbd k="Alt+R" />
        </button>
      </div>
    </Modal>
  );
}
