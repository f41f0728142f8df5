// A number input that keeps what is typed while it is typed and hands on only what reads
// as a number: clearing the box to type anew does not throw the old value away.
import { useState } from 'react';
import { cls } from '../../kit';

interface NumberEntryProps {
  value: number;
  onChange: (text: string) => void;
  step?: number;
  min?: number;
  max?: number;
  label?: string;
  className?: string;
  disabled?: boolean;
  title?: string;
}

export function NumberEntry({ value, onChange, step, min, max, label, className, disabled, title }: NumberEntryProps) {
  const [text, setText] = useState(String(value));
  const [shown, setShown] = useState(value);
  // A new value from outside (undo, a drag, another design) replaces the text at once.
  if (shown !== value) {
    setShown(value);
    if (Number(text) !== value || text.trim() === '') setText(String(value));
  }
  return (
    <input
      type="number"
      inputMode="decimal"
      className={cls('input', className)}
      aria-label={label}
      title={title}
      step={step}
      min={min}
      max={max}
      disabled={disabled}
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        onChange(event.target.value);
      }}
      onBlur={() => setText(String(value))}
    />
  );
}
