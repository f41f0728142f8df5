// The designer's right panel: the selected element's place, size and the properties of its kind.
import type { ChangeEvent, ReactNode } from 'react';
import { Checkbox, Field } from '../../kit';
import {
  BARCODE_SYMBOLOGIES,
  ITEM_COLUMNS,
  fileToDataUrl,
  fitColumns,
  type CatalogueField,
  type ItemColumn,
  type TemplateElement,
} from '../../print';
import { MIN_SIZE, typeCaption, type ElementPatch } from './design-rules';
import { NumberEntry } from './NumberEntry';

const TOTAL_ROWS: ReadonlyArray<[string, string]> = [
  ['gross', 'Amount'],
  ['discount', 'Less'],
  ['taxable', 'Taxable'],
  ['gst', 'GST'],
  ['round_off', 'Round off'],
  ['net', 'Net'],
  ['mrp_total', 'MRP total'],
  ['saved', 'You saved'],
];

const TEXT_STYLED = new Set(['text', 'field', 'items', 'totals', 'gst_summary']);

interface PropertiesProps {
  element: TemplateElement | null;
  fields: readonly CatalogueField[];
  canEdit: boolean;
  patch: (patch: ElementPatch) => void;
  onForward: () => void;
  onBackward: () => void;
  onRemove: () => void;
  onError: (text: string) => void;
}

const num = (value: unknown, fallback: number): number => {
  const n = Number(value);
  return value === undefined || value === null || value === '' || !Number.isFinite(n) ? fallback : n;
};
const str = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A typed number, or null when the entry is not one (the element keeps its value). */
const typed = (text: string): number | null => (text.trim() === '' || !Number.isFinite(Number(text)) ? null : Number(text));

function Group({ children }: { children: ReactNode }) {
  return <div className="designer-props-grid">{children}</div>;
}

export function ElementProperties({ element, fields, canEdit, patch, onForward, onBackward, onRemove, onError }: PropertiesProps) {
  if (!element) {
    return <p className="muted designer-hint">Select an element to edit it, or add one from the left.</p>;
  }
  const { type } = element;
  const props = element.props ?? {};
  const setProp = (key: string, value: unknown) => patch({ props: { [key]: value } });
  const place = (key: 'x' | 'y' | 'w' | 'h') => (text: string) => {
    const value = typed(text);
    if (value === null) return;
    patch({ [key]: key === 'w' || key === 'h' ? Math.max(MIN_SIZE, value) : value });
  };
  const propNumber = (key: string, low?: number) => (text: string) => {
    const value = typed(text);
    if (value !== null) setProp(key, low === undefined ? value : Math.max(low, value));
  };
  const groups = [...new Set(fields.map((f) => f.group))];
  const columns = Array.isArray(props.columns) ? (props.columns as ItemColumn[]) : [];
  const setColumns = (next: ItemColumn[]) => setProp('columns', next);
  const rows = Array.isArray(props.rows) ? (props.rows as string[]) : ['gross', 'discount', 'net'];

  const upload = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    try {
      setProp('src', await fileToDataUrl(file, 600, 'image/png'));
    } catch (error) {
      onError(error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <fieldset className="designer-props" disabled={!canEdit}>
      <div className="designer-props-head">
        <strong className="designer-type">{typeCaption(type)}</strong>
        <div className="designer-props-actions">
          <button type="button" className="btn btn-sm" onClick={onForward}>
            Bring forward
          </button>
          <button type="button" className="btn btn-sm" onClick={onBackward}>
            Send backward
          </button>
          <button type="button" className="btn btn-sm btn-danger" onClick={onRemove}>
            Delete
          </button>
        </div>
      </div>
      <Group>
        <Field label="X mm">
          <NumberEntry step={0.5} value={element.x} onChange={place('x')} />
        </Field>
        <Field label="Y mm">
          <NumberEntry step={0.5} value={element.y} onChange={place('y')} />
        </Field>
        <Field label="W mm">
          <NumberEntry step={0.5} min={MIN_SIZE} value={element.w} onChange={place('w')} />
        </Field>
        <Field label="H mm">
          <NumberEntry step={0.5} min={MIN_SIZE} value={element.h} onChange={place('h')} />
        </Field>
      </Group>

      {type === 'text' ? (
        <Field label="Text">
          <textarea className="input" rows={2} value={str(props.text)} onChange={(e) => setProp('text', e.target.value)} />
        </Field>
      ) : null}

      {type === 'field' || type === 'barcode' || type === 'qr' ? (
        <Field label="Data">
          <select className="input" value={str(props.field)} onChange={(e) => setProp('field', e.target.value)}>
            {str(props.field) && !fields.some((f) => f.key === props.field) ? <option value={str(props.field)}>{str(props.field)}</option> : null}
            {groups.map((group) => (
              <optgroup key={group} label={group}>
                {fields
                  .filter((f) => f.group === group)
                  .map((f) => (
                    <option key={f.key} value={f.key}>
                      {f.label}
                    </option>
                  ))}
              </optgroup>
            ))}
          </select>
        </Field>
      ) : null}

      {type === 'barcode' ? (
        <Group>
          <Field label="Barcode type">
            <select className="input" value={str(props.symbology) || 'code128'} onChange={(e) => setProp('symbology', e.target.value)}>
              {BARCODE_SYMBOLOGIES.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.label}
                </option>
              ))}
            </select>
          </Field>
          <Checkbox label="Digits under bars" checked={props.human === true} onChange={(on) => setProp('human', on)} />
        </Group>
      ) : null}

      {type === 'field' ? (
        <Group>
          <Field label="Prefix">
            <input className="input" value={str(props.prefix)} onChange={(e) => setProp('prefix', e.target.value)} />
          </Field>
          <Field label="Suffix">
            <input className="input" value={str(props.suffix)} onChange={(e) => setProp('suffix', e.target.value)} />
          </Field>
        </Group>
      ) : null}

      {TEXT_STYLED.has(type) ? (
        <Group>
          <Field label="Font pt">
            <NumberEntry step={0.5} min={1} value={num(props.fontSize, 9)} onChange={propNumber('fontSize', 1)} />
          </Field>
          <Field label="Align">
            <select className="input" value={str(props.align) || 'left'} onChange={(e) => setProp('align', e.target.value)}>
              <option value="left">Left</option>
              <option value="center">Centre</option>
              <option value="right">Right</option>
            </select>
          </Field>
          <Checkbox label="Bold" checked={props.bold === true} onChange={(on) => setProp('bold', on)} />
          <Checkbox label="Italic" checked={props.italic === true} onChange={(on) => setProp('italic', on)} />
        </Group>
      ) : null}

      {type === 'text' || type === 'field' ? (
        <Group>
          <Field label="Colour">
            <input type="color" value={str(props.color) || '#000000'} onChange={(e) => setProp('color', e.target.value)} />
          </Field>
          <Field label="Rotate">
            <select className="input" value={String(num(props.rotate, 0))} onChange={(e) => setProp('rotate', Number(e.target.value))}>
              <option value="0">0°</option>
              <option value="90">90°</option>
              <option value="270">270°</option>
            </select>
          </Field>
        </Group>
      ) : null}

      {type === 'rect' || type === 'line' || type === 'text' || type === 'field' ? (
        <Group>
          <Field label="Border mm">
            <NumberEntry step={0.1} min={0} value={num(props.border, type === 'line' ? 0.3 : 0)} onChange={propNumber('border', 0)} />
          </Field>
          {type === 'rect' ? (
            <Field label="Radius mm">
              <NumberEntry step={0.5} min={0} value={num(props.radius, 0)} onChange={propNumber('radius', 0)} />
            </Field>
          ) : null}
          {type !== 'line' ? (
            <Field label="Fill">
              <span className="designer-fill">
                <input type="color" aria-label="Fill" value={str(props.fill) || '#ffffff'} onChange={(e) => setProp('fill', e.target.value)} />
                {str(props.fill) ? (
                  <button type="button" className="btn btn-ghost btn-sm" onClick={() => setProp('fill', '')}>
                    None
                  </button>
                ) : null}
              </span>
            </Field>
          ) : null}
          {type === 'rect' || type === 'line' ? <Checkbox label="Dashed" checked={props.dash === true} onChange={(on) => setProp('dash', on)} /> : null}
        </Group>
      ) : null}

      {type === 'image' ? (
        <div className="designer-image-choice">
          <button type="button" className="btn btn-sm" aria-pressed={props.src === 'logo'} onClick={() => setProp('src', 'logo')}>
            Company logo (Bill Format)
          </button>
          <label className="btn btn-sm designer-upload">
            Upload image
            <input type="file" accept="image/png,image/jpeg,image/webp" onChange={(e) => void upload(e)} />
          </label>
        </div>
      ) : null}

      {type === 'items' ? (
        <>
          <Group>
            <Field label="Row mm">
              <NumberEntry step={0.1} min={2.5} value={num(props.rowHeight, 4.2)} onChange={propNumber('rowHeight', 2.5)} />
            </Field>
            <Field label="Max rows">
              <NumberEntry
                step={1}
                min={0}
                value={num(props.maxRows, 0)}
                onChange={(text) => setProp('maxRows', Math.max(0, Math.floor(typed(text) ?? 0)))}
              />
            </Field>
            <Field label="Lines">
              <select className="input" value={str(props.grid) || 'none'} onChange={(e) => setProp('grid', e.target.value)}>
                <option value="none">None</option>
                <option value="rows">Row lines</option>
                <option value="grid">Full grid</option>
              </select>
            </Field>
            <Checkbox label="Header row" checked={props.showHeader !== false} onChange={(on) => setProp('showHeader', on)} />
          </Group>
          <ul className="designer-columns" aria-label="Columns">
            {columns.map((column, index) => (
              <li key={`${column.key}-${index}`}>
                <input
                  className="input"
                  aria-label={`Label of ${column.key}`}
                  value={column.label}
                  onChange={(e) => setColumns(columns.map((c, i) => (i === index ? { ...c, label: e.target.value } : c)))}
                />
                <NumberEntry
                  label={`Width of ${column.key}`}
                  step={0.5}
                  value={num(column.width, 1)}
                  onChange={(text) => {
                    const value = typed(text);
                    setColumns(columns.map((c, i) => (i === index ? { ...c, width: value !== null && value > 0 ? value : 1 } : c)));
                  }}
                />
                <button
                  type="button"
                  className="btn btn-ghost btn-sm"
                  title="Move up"
                  disabled={index === 0}
                  onClick={() => {
                    const next = [...columns];
                    [next[index - 1], next[index]] = [next[index], next[index - 1]];
                    setColumns(next);
                  }}
                >
                  ↑
                </button>
                <button type="button" className="btn btn-ghost btn-sm" title="Remove" onClick={() => setColumns(columns.filter((_, i) => i !== index))}>
                  ×
                </button>
              </li>
            ))}
          </ul>
          <div className="designer-columns-add">
            <select
              className="input"
              aria-label="+ Add column…"
              value=""
              onChange={(e) => {
                const column = ITEM_COLUMNS.find((c) => c.key === e.target.value);
                if (column) setColumns([...columns, { ...column }]);
              }}
            >
              <option value="">+ Add column…</option>
              {ITEM_COLUMNS.filter((c) => !columns.some((have) => have.key === c.key)).map((c) => (
                <option key={c.key} value={c.key}>
                  {c.label}
                </option>
              ))}
            </select>
            <button
              type="button"
              className="btn btn-sm"
              onClick={() =>
                setColumns(
                  fitColumns(
                    columns.map((c) => c.key),
                    element.w,
                  ).map((fitted, i) => ({ ...fitted, label: columns[i]?.label ?? fitted.label })),
                )
              }
            >
              Fit to width
            </button>
          </div>
        </>
      ) : null}

      {type === 'totals' ? (
        <div className="designer-rows">
          <span className="field-label">Rows</span>
          {TOTAL_ROWS.map(([key, label]) => (
            <Checkbox
              key={key}
              label={label}
              checked={rows.includes(key)}
              onChange={(on) => setProp('rows', on ? [...rows.filter((r) => r !== key), key] : rows.filter((r) => r !== key))}
            />
          ))}
        </div>
      ) : null}
    </fieldset>
  );
}
