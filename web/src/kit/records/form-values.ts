// The record-form schema and the pure rules between a record, the form's values and the body
// sent to the Shop Server.
import type { ReactNode } from 'react';
import type { Requirement } from '../../core/session';

export type FormFieldType =
  | 'text'
  | 'textarea'
  | 'json'
  | 'select'
  | 'checkbox'
  | 'lookup'
  | 'number'
  | 'money'
  | 'date'
  | 'time'
  | 'email'
  | 'tel'
  | 'password'
  | 'month';

export interface FormFieldOption {
  value: string | number;
  label: string;
}

export interface FormFieldLookup {
  /** The list endpoint searched. */
  path: string;
  params?: Record<string, unknown>;
  /** The record member holding the linked record (or its name). */
  labelFrom?: string;
}

/** One input of a record form, in display order. */
export interface FormField {
  key: string;
  label: string;
  type?: FormFieldType;
  required?: boolean;
  span?: 1 | 2 | 3 | 4;
  hint?: ReactNode;
  placeholder?: string;
  /** The value of a new record. */
  default?: unknown;
  /** Shown (and sent) only to users holding it. */
  permission?: Requirement;
  onlyOnCreate?: boolean;
  onlyOnEdit?: boolean;
  options?: readonly FormFieldOption[];
  lookup?: FormFieldLookup;
  section?: string;
  step?: string | number;
}

export type FormValues = Record<string, unknown>;
export type FieldErrors = Record<string, string[]>;
export type FormRecord = Record<string, unknown>;

function typeOf(field: FormField): FormFieldType {
  return field.type ?? 'text';
}

function isNumeric(field: FormField): boolean {
  const type = typeOf(field);
  return type === 'number' || type === 'money';
}

/** A stored flag as true or false (servers may answer 1/0 or "true"/"false"). */
function flag(value: unknown): boolean {
  if (typeof value === 'string') return value === '1' || value.toLowerCase() === 'true';
  return !!value;
}

/** The form's values for a record (or for a new record without one). */
export function recordToValues(fields: readonly FormField[], record?: FormRecord | null): FormValues {
  const values: FormValues = {};
  for (const field of fields) {
    const type = typeOf(field);
    const value = record ? record[field.key] : undefined;
    if (value !== undefined) {
      if (type === 'checkbox') values[field.key] = flag(value);
      else if (type === 'date' && typeof value === 'string') values[field.key] = value.slice(0, 10);
      else if (type === 'json') values[field.key] = value === null ? '' : JSON.stringify(value, null, 2);
      else values[field.key] = value ?? '';
    } else if (field.default !== undefined) {
      values[field.key] = type === 'checkbox' ? flag(field.default) : field.default;
    } else {
      values[field.key] = type === 'checkbox' ? false : '';
    }
  }
  return values;
}

function blank(value: unknown): boolean {
  return value === '' || value === null || value === undefined;
}

/** A number field's value: empty (or blanks) gives null. */
function numberOf(value: unknown): number | null {
  if (blank(value) || (typeof value === 'string' && value.trim() === '')) return null;
  return Number(value);
}

/** The fields a user sees: permission held, and not create-only while editing nor edit-only while creating. */
export function visibleFields(
  fields: readonly FormField[],
  can: (requirement?: Requirement) => boolean,
  isEdit: boolean,
): FormField[] {
  return fields.filter(
    (field) =>
      (field.permission === undefined || field.permission === null || can(field.permission)) &&
      !(field.onlyOnCreate && isEdit) &&
      !(field.onlyOnEdit && !isEdit),
  );
}

/** The body a record form sends: numbers as numbers, "" as null, json parsed (invalid JSON as its text). */
export function valuesToBody(fields: readonly FormField[], values: FormValues): FormRecord {
  const body: FormRecord = {};
  for (const field of fields) {
    const value = values[field.key];
    const type = typeOf(field);
    if (isNumeric(field)) body[field.key] = numberOf(value);
    else if (type === 'checkbox') body[field.key] = flag(value);
    else if (type === 'json') {
      const text = typeof value === 'string' ? value : blank(value) ? '' : JSON.stringify(value);
      if (text.trim() === '') body[field.key] = null;
      else {
        try {
          body[field.key] = JSON.parse(text);
        } catch {
          body[field.key] = text;
        }
      }
    } else body[field.key] = blank(value) ? null : value;
  }
  return body;
}

/** The body of a form that its caller saves: as above, but json text and lookups go unchanged. */
export function formBody(fields: readonly FormField[], values: FormValues): FormRecord {
  const body: FormRecord = {};
  for (const field of fields) {
    const value = values[field.key];
    if (isNumeric(field)) body[field.key] = numberOf(value);
    else if (typeOf(field) === 'checkbox') body[field.key] = flag(value);
    else body[field.key] = value === '' || value === undefined ? null : value;
  }
  return body;
}

/**
 * What a form can check before sending: a number or money field whose text is not a number
 * (Number() would turn it into NaN, which goes out as null and silently clears the value).
 */
export function numberProblems(fields: readonly FormField[], values: FormValues): FieldErrors {
  const problems: FieldErrors = {};
  for (const field of fields) {
    const value = values[field.key];
    if (!isNumeric(field)) continue;
    const number = numberOf(value);
    if (typeof value === 'boolean' || (number !== null && !Number.isFinite(number)))
      problems[field.key] = [`${field.label} must be a number.`];
  }
  return problems;
}
