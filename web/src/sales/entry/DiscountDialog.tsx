// The shared discount form of the bill: "Item discount - {line}" for the current line and
// "Bill discount" for the whole bill, in percent or as a flat amount.
import { useId, useMemo, useState } from 'react';
import { Field, Modal, round2 } from '../../kit';
import { discountFigures, discountPreview, type DiscountMode } from './offers';

export interface DiscountDialogProps {
  open: boolean;
  /** An item's discount is capped at 100%, the bill's at the bill amount. */
  kind: 'item' | 'bill';
  title: string;
  /** What the percent applies to: the line's gross, or the bill's amount after line discounts. */
  base: number;
  startPercent: number;
  /** Gets round2 of the percent and of the amount. */
  onApply: (percent: number, amount: number) => void;
  onClose: () => void;
}

export function DiscountDialog(props: DiscountDialogProps) {
  return props.open ? <DiscountForm {...props} /> : null;
}

function DiscountForm({ kind, title, base, startPercent, onApply, onClose }: DiscountDialogProps) {
  const formId = `discount-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const [mode, setMode] = useState<DiscountMode>('percent');
  const [text, setText] = useState(() => (round2(startPercent) === 0 ? '' : String(round2(startPercent))));
  const figures = useMemo(
    () => discountFigures(text, mode, base, kind === 'item' ? '100%' : 'the bill amount'),
    [text, mode, base, kind],
  );

  const apply = () => {
    if (figures.error) return;
    onApply(round2(figures.percent), round2(figures.amount));
  };

  return (
    <Modal
      open
      onClose={onClose}
      title={title}
      size="sm"
      initialFocus="[data-discount-value]"
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" form={formId} className="btn btn-primary" disabled={!!figures.error}>
            Apply
          </button>
        </>
      }
    >
      <form
        id={formId}
        className="form-grid"
        onSubmit={(event) => {
          event.preventDefault();
          apply();
        }}
      >
        <Field label="Type">
          <select className="input" value={mode} onChange={(e) => setMode(e.target.value as DiscountMode)}>
            <option value="percent">Percent (%)</option>
            <option value="amount">Flat amount (₹)</option>
          </select>
        </Field>
        <Field label={mode === 'percent' ? 'Discount %' : 'Discount ₹'} error={figures.error ?? undefined}>
          <input
            className="input"
            inputMode="decimal"
            data-discount-value=""
            aria-invalid={figures.error ? true : undefined}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onFocus={(e) => e.target.select()}
          />
        </Field>
      </form>
      <p className="small muted" role="status">
        {discountPreview(base, figures)}
      </p>
    </Modal>
  );
}
