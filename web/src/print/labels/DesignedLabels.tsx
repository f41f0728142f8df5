// Labels on a layout of the Label Designer: one designer page per label copy, at the
// design's page size, with that label's values (Label Printing and its reprints).
import { apiClient } from '../../core/http';
import { printHtml } from '../../kit';
import { SAMPLE_BILL, resolveBillFormat, templatePageCss } from '../bill-format';
import { shopBlock } from '../print-helpers';
import type { LabelValues, PrintTemplate, TemplateContext } from '../print-template';
import { TemplatePage } from '../TemplatePage';
import type { PrintPlace } from '../usePrint';
import type { LabelEntry, LabelSheetData } from './label-types';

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
export async function printDesignedLabels(id: number, sheet: LabelSheetData, place: PrintPlace): Promise<void> {
  const answer = await apiClient.get<{ data: PrintTemplate }>(`/print-templates/${id}`);
  const design = answer.data.data;
  const template = { ...design, elements: Array.isArray(design.elements) ? design.elements : [] };
  const fmt = resolveBillFormat((place.company?.settings ?? null) as Record<string, unknown> | null);
  const base = { doc: SAMPLE_BILL, shop: shopBlock(place.company, place.branch, fmt), fmt };
  printHtml(<DesignedLabels template={template} labels={sheet.labels} base={base} />, { pageSize: templatePageCss(template), margin: '0' });
}
