import type { ReactNode } from 'react';
import { cls } from '../cls';

export interface FieldProps {
  label?: ReactNode;
  required?: boolean;
  /** A text or a list of texts; the first is shown in place of the hint. */
  error?: string | readonly string[] | null;
  hint?: ReactNode;
  span?: 1 | 2 | 3 | 4;
  className?: string;
  children?: ReactNode;
}

export function firstError(error: FieldProps['error']): string | undefined {
  if (!error) return undefined;
  if (typeof error === 'string') return error || undefined;
  return error.find((e) => !!e);
}

/** A labelled form cell of the four-column form grid. */
export function Field({ label, required, error, hint, span, className, children }: FieldProps) {
  const message = firstError(error);
  return (
    <label className={cls('field', message && 'has-error', span && `span-${span}`, className)}>
      {label !== undefined || required ? (
        <span className="field-label">
          {label}
          {required ? (
            <span className="req" aria-label="required" title="required">
              *
            </span>
          ) : null}
        </span>
      ) : null}
      {children}
      {message ? (
        <span className="field-error" role="alert">
          {message}
        </span>
      ) : hint ? (
        <span className="field-hint">{hint}</span>
      ) : null}
    </label>
  );
}

export function Checkbox({
  label,
  checked,
  onChange,
  disabled,
}: {
  label?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <label className="check">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      {label !== undefined ? <span>{label}</span> : null}
    </label>
  );
}

/** A titled group of fields in the four-column grid. */
export function FormSection({ title, children }: { title?: ReactNode; children?: ReactNode }) {
  return (
    <fieldset className="form-section">
      {title !== undefined ? <legend>{title}</legend> : null}
      <div className="form-grid">{children}</div>
    </fieldset>
  );
}
