// Label Printing's "Layout": the label template's own fields, or a design of the Label
// Designer (printed one page per label by `printDesignedLabels`).
import { useList } from '../../core/data';

interface DesignRow {
  id: number;
  name: string;
}

/** "Layout": the label template's own fields, or one of the Label Designer's designs. */
export function DesignerLayoutField({ value, onChange }: { value: number | null; onChange: (id: number | null) => void }) {
  const designs = useList<{ data?: DesignRow[] }>('/print-templates', { kind: 'label' }).data?.data ?? [];
  return (
    <label className="field" title="Label Designer layouts print through the browser at the label size">
      <span className="field-label">Layout</span>
      <select className="input" value={value == null ? '' : String(value)} onChange={(e) => onChange(e.target.value === '' ? null : Number(e.target.value))}>
        <option value="">Template fields (above)</option>
        {designs.map((d) => (
          <option key={d.id} value={String(d.id)}>
            Designer: {d.name}
          </option>
        ))}
      </select>
    </label>
  );
}
