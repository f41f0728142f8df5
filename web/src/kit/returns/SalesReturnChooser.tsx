import { FileSearch, Undo2 } from 'lucide-react';
import { Modal } from '../dialogs/Modal';
import { Kbd } from '../keyboard/ShortcutProvider';
import './returns.css';

export interface SalesReturnChooserProps {
  open: boolean;
  onClose: () => void;
  onAgainstBill: () => void;
  onWithoutBill: () => void;
}

/** "Sales return": against a bill or without one; the caller decides what each does. */
export function SalesReturnChooser({ open, onClose, onAgainstBill, onWithoutBill }: SalesReturnChooserProps) {
  return (
    <Modal open={open} onClose={onClose} title="Sales return" size="sm" initialFocus=".return-against">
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
