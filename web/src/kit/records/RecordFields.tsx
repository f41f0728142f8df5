// Draws a record-form schema: fields grouped by section in four-column grids.
import { useState, type ReactNode } from 'react';
import { cls } from '../cls';
import { Checkbox, Field, FormSection, firstError } from '../forms/Field';
import { Combobox } from '../pickers';
import type { FieldErrors, FormField, FormRecord, FormValues } from './form-values';

export interface RecordFieldsProps {
  fields: readonly FormField[];
  values: FormValues;
  setValue: (key: string, value: unknown) => void;
  errors?: FieldErrors;
  /** The loaded record: lookups take their labels from it. */
  record?: FormRecord | null;
}

interface Group {
  section: string | undefined;
  fields: FormField[];
}

/** Fields grouped by section, in the order in which each section first occurs. */
function groupsOf(fields: readonly FormField[]): Group[] {
  const groups: Group[] = [];
  for (const field of fields) {
    const section = field.section || undefined;
    let group = groups.find((g) => g.section === section);
    if (!group) {
      group = { section, fields: [] };
      groups.push(group);
    }
    group.fields.push(field);
  }
  return groups;
}

function text(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

/** The label of a lookup's current id from the record: the linked record's name, or the member's text. */
function recordLabel(field: FormField, record: FormRecord | null | undefined, value: unknown): string {
  if (value === '' || value === null || value === undefined) return '';
  const from = field.lookup?.labelFrom;
  if (record && from && String(record[field.key] ?? '') === String(value)) {
    const linked = record[from];
    if (typeof linked === 'string' && linked) return linked;
    if (linked && typeof linked === 'object') {
      const name = (linked as { name?: unknown }).name;
      if (typeof name === 'string' && name) return name;
    }
  }
  return `#${String(value)}`;
}

export function RecordFields({ fields, values, setValue, errors = {}, record }: RecordFieldsProps) {
  // Labels of options chosen in lookups since the form opened.
  const [chosen, setChosen] = useState<Record<string, { id: unknown; label: string }>>({});

  function input(field: FormField): ReactNode {
    const value = values[field.key];
    const type = field.type ?? 'text';
    const common = {
      name: field.key,
      required: field.required,
      placeholder: field.placeholder,
      'aria-invalid': errors[field.key]?.length ? true : undefined,
    };
    switch (type) {
      case 'textarea':
        return <textarea className="input" rows={2} {...common} value={text(value)} onChange={(e) => setValue(field.key, e.target.value)} />;
      case 'json':
        return (
          <textarea
            className="input mono"
            rows={4}
            spellCheck={false}
            {...common}
            value={text(value)}
            onChange={(e) => setValue(field.key, e.target.value)}
          />
        );
      case 'select':
        return (
          <select
            className="input"
            {...common}
            value={text(value)}
            onChange={(e) => {
              // Keep the option's own value, so a numeric choice is sent as a number.
              const option = (field.options ?? []).find((o) => String(o.value) === e.target.value);
              setValue(field.key, option ? option.value : e.target.value);
            }}
          >
            {field.required ? null : <option value="">-</option>}
            {(field.options ?? []).map((option) => (
              <option key={String(option.value)} value={String(option.value)}>
                {option.label}
              </option>
            ))}
          </select>
        );
      case 'lookup': {
        const picked = chosen[field.key];
        const label = picked && String(picked.id) === text(value) ? picked.label : recordLabel(field, record, value);
        return (
          <Combobox
            path={field.lookup?.path ?? ''}
            params={field.lookup?.params}
            value={value === '' || value === undefined ? null : (value as string | number | null)}
            valueLabel={label}
            placeholder={field.placeholder || 'Search…'}
            aria-label={field.label}
            onChange={(id, option) => {
              setChosen((all) => ({ ...all, [field.key]: { id: id ?? '', label: option?.label ?? '' } }));
              setValue(field.key, id === null || id === undefined ? '' : id);
            }}
          />
        );
      }
      case 'number':
      case 'money':
        return (
          <input
            className="input"
            type="number"
            step={field.step ?? (type === 'money' ? '0.01' : 'any')}
            {...common}
            value={text(value)}
            onChange={(e) => setValue(field.key, e.target.value)}
          />
        );
      case 'date':
      case 'time':
      case 'email':
      case 'tel':
      case 'password':
      case 'month':
        return (
          <input
            className="input"
            type={type}
            autoComplete={type === 'password' ? 'new-password' : undefined}
            {...common}
            value={text(value)}
            onChange={(e) => setValue(field.key, e.target.value)}
          />
        );
      default:
        return <input className="input" type="text" {...common} value={text(value)} onChange={(e) => setValue(field.key, e.target.value)} />;
    }
  }

  function cell(field: FormField): ReactNode {
    const error = errors[field.key];
    if (field.type === 'checkbox') {
      const message = firstError(error);
      return (
        <div key={field.key} className={cls('field', 'field-check', message && 'has-error', field.span && `span-${field.span}`)}>
          <Checkbox label={field.label} checked={values[field.key] === true} onChange={(on) => setValue(field.key, on)} />
          {message ? (
            <span className="field-error" role="alert">
              {message}
            </span>
          ) : null}
        </div>
      );
    }
    return (
      <Field key={field.key} label={field.label} required={field.required} error={error} hint={field.hint} span={field.span}>
        {input(field)}
      </Field>
    );
  }

  return (
    <>
      {groupsOf(fields).map((group) =>
        group.section === undefined ? (
          <div className="form-grid" key="">
            {group.fields.map(cell)}
          </div>
        ) : (
          <FormSection key={group.section} title={group.section}>
            {group.fields.map(cell)}
          </FormSection>
        ),
      )}
    </>
  );
}
