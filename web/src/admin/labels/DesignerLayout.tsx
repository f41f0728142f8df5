// Label Printing with a layout of the Label Designer: the "Layout" choice, the button that
// opens the designer, and the print of one designer page per label at the design's size.
import { useList } from '../../core/data';
import { apiClient } from '../../core/http';
import type { Session } from '../../core/session';
import { printHtml } from '../../kit';
import {
  SAMPLE_BILL,
  TemplatePage,
  resolveBillFormat,
  shopBlock,
  templatePageCss,
  type LabelEntry,
  type LabelSheetData,
  type LabelValues,
  type PrintTemplate,
  type TemplateContext,
} from '../../print';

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
      <select value={value == null ? '' : String(value)} onChange={(e) => onChange(e.target.value === '' ? null : Number(e.target.value))}>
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

/** Each label of a job as many times as it is printed, in order. */
export function labelCopies(labels: readonly LabelEntry[]): LabelEntry[] {
  return labels.flatMap((label) => Array.from({ length: Math.max(0, Math.floor(Number(label.qty) || 0)) }, () => label));
}

/** One designer page per label copy, each followed by a page break but the last. */
export function DesignedLabels({ template, labels, base }: { template: PrintTemplate; labels: readonly LabelEntry[]; base: Omit<TemplateContext, 'label'> }) {
  const copies = labelCopies(labels);
  return (
    <>
      {copies.map((label, index) => (
        <div key={index} className="designed-label" style={{ breakAfter: index < copies.length - 1 ? 'page' : 'auto' }}>
          <TemplatePage template={template} ctx={{ ...base, label: label as LabelValues }} showBackground={template.print_background === true} />
        </div>
      ))}
    </>
  );
}

/** Prints a label job's labels on the Label Designer's design `id`, at the design's page size. */
export async function printDesignedLabels(id: number, sheet: LabelSheetData, session: Session | null | undefined): Promise<void> {
  const answer = await apiClient.get<{ data: PrintTemplate }>(`/print-templates/${id}`);
  const design = answer.data.data;
  const template = { ...design, elements: Array.isArray(design.elements) ? design.elements : [] };
  const settings = (session?.company?.settings ?? null) as Record<string, unknown> | null;
  const fmt = resolveBillFormat(settings);
  const base = { doc: SAMPLE_BILL, shop: shopBlock(session?.company, session?.branch, fmt), fmt };
  printHtml(<DesignedLabels template={template} labels={sheet.labels} base={base} />, { pageSize: templatePageCss(template), margin: '0' });
}
