// The designer's left panel: the palette, the traced background, printer calibration and
// the layers from top to bottom.
import type { ChangeEvent } from 'react';
import { Checkbox, Field, cls } from '../../kit';
import type { PrintTemplate, TemplateKind } from '../../print';
import { KINDS, layerCaption, offsetEntry, type DesignAction } from './design-rules';
import { NumberEntry } from './NumberEntry';

interface ToolsProps {
  kind: TemplateKind;
  design: PrintTemplate;
  selected: string | null;
  canEdit: boolean;
  showBackground: boolean;
  setShowBackground: (on: boolean) => void;
  dispatch: (action: DesignAction) => void;
  onAdd: (type: (typeof KINDS)['bill']['palette'][number]['type']) => void;
  onBackground: (event: ChangeEvent<HTMLInputElement>) => void;
}

export function DesignerTools({ kind, design, selected, canEdit, showBackground, setShowBackground, dispatch, onAdd, onBackground }: ToolsProps) {
  const setup = KINDS[kind];
  const change = (f: (d: PrintTemplate) => PrintTemplate) => dispatch({ type: 'change', change: f });
  const options = design.options;
  const layers = [...design.elements].reverse();
  return (
    <aside className="designer-tools">
      <section className="designer-section">
        <h3>Add</h3>
        <div className="designer-palette">
          {setup.palette.map((entry) => (
            <button key={entry.type} type="button" className="btn btn-sm" disabled={!canEdit} onClick={() => onAdd(entry.type)}>
              {entry.label}
            </button>
          ))}
        </div>
      </section>

      <section className="designer-section">
        <h3>{kind === 'bill' ? 'Your bill photo' : 'Background image'}</h3>
        <fieldset disabled={!canEdit} className="designer-plain">
          <label className={cls('btn btn-sm designer-upload', !canEdit && 'is-disabled')}>
            {design.background ? 'Replace image' : 'Upload image'}
            <input type="file" accept="image/png,image/jpeg,image/webp" onChange={onBackground} />
          </label>
        </fieldset>
        {design.background ? (
          <div className="designer-background">
            <Checkbox label="Show while designing" checked={showBackground} onChange={setShowBackground} />
            <fieldset disabled={!canEdit} className="designer-plain">
              <label className="field">
                <span className="field-label">Opacity</span>
                <input
                  type="range"
                  min={0.1}
                  max={1}
                  step={0.05}
                  value={design.background_opacity}
                  onChange={(e) => dispatch({ type: 'quiet', change: (d) => ({ ...d, background_opacity: Number(e.target.value) }) })}
                />
              </label>
              <span title="Off for pre-printed stationery - only the data is printed">
                <Checkbox
                  label="Print the image too"
                  checked={design.print_background}
                  onChange={(on) => change((d) => ({ ...d, print_background: on }))}
                />
              </span>
              <button type="button" className="btn btn-sm" onClick={() => change((d) => ({ ...d, background: null }))}>
                Remove image
              </button>
            </fieldset>
          </div>
        ) : null}
        <p className="muted designer-help">
          {kind === 'bill'
            ? 'Scan / photograph your current bill, upload it, then drag each field onto the right spot. Turn “Print the image” off to print on your pre-printed paper.'
            : 'Upload a photo of your current label to trace it. Turn “Print the image” off for pre-printed label stock.'}
        </p>
      </section>

      <section className="designer-section">
        <h3>Printer calibration</h3>
        <fieldset disabled={!canEdit} className="designer-plain designer-calibration">
          <Field label="Offset X">
            <NumberEntry
              step={0.5}
              value={Number(options.offset_x) || 0}
              onChange={(text) => change((d) => ({ ...d, options: { ...d.options, offset_x: offsetEntry(text) } }))}
            />
          </Field>
          <Field label="Offset Y">
            <NumberEntry
              step={0.5}
              value={Number(options.offset_y) || 0}
              onChange={(text) => change((d) => ({ ...d, options: { ...d.options, offset_y: offsetEntry(text) } }))}
            />
          </Field>
          <Field label="Font">
            <select
              className="input"
              value={String(options.font_family || 'sans')}
              onChange={(e) => change((d) => ({ ...d, options: { ...d.options, font_family: e.target.value } }))}
            >
              <option value="sans">Sans</option>
              <option value="serif">Serif</option>
              <option value="mono">Mono (dot-matrix)</option>
            </select>
          </Field>
          <Checkbox label="Default design" checked={design.is_default} onChange={(on) => change((d) => ({ ...d, is_default: on }))} />
        </fieldset>
      </section>

      <section className="designer-section">
        <h3>Layers</h3>
        <ul className="designer-layers">
          {layers.map((el) => (
            <li key={el.id}>
              <button
                type="button"
                className={cls('designer-layer', el.id === selected && 'is-selected')}
                onClick={() => dispatch({ type: 'select', id: el.id })}
              >
                {layerCaption(el, setup.fields)}
              </button>
            </li>
          ))}
        </ul>
      </section>
    </aside>
  );
}
