// The sample bill drawn with a bill format, scaled to a given width: the preview of the bill
// format screen and the designers.
import { useAuth } from '../core/session';
import { billPage, SAMPLE_BILL, type BillFormatSettings } from './bill-format';
import { BillLayout } from './BillLayout';
import type { BillKind } from './print-doc';
import type { PrintTemplate } from './print-template';

/** CSS pixels per millimetre. */
export const PX_PER_MM = 3.7795;

/** The box the preview draws: the template's page for "custom" with a template, else the page's box. */
export function previewBox(format: Pick<BillFormatSettings, 'theme' | 'page'>, template: PrintTemplate | null | undefined) {
  if (format.theme === 'custom' && template) {
    return { w: Number(template.page_width_mm) || 202, h: Number(template.page_height_mm) || 140 };
  }
  const page = billPage(format.page);
  return { w: page.w, h: page.h };
}

export interface BillPreviewProps {
  format: BillFormatSettings;
  template?: PrintTemplate | null;
  width?: number;
  kind?: BillKind;
}

export function BillPreview({ format, template = null, width = 560, kind = 'gst' }: BillPreviewProps) {
  const { session } = useAuth();
  const box = previewBox(format, template);
  const scale = width / (box.w * PX_PER_MM);
  const doc = { ...SAMPLE_BILL, gst_bill: kind === 'gst' };
  return (
    <div
      className="bill-preview"
      data-scale={scale.toFixed(4)}
      style={{ width: `${width}px`, height: `${box.h * PX_PER_MM * scale}px`, overflow: 'hidden', background: '#fff', boxShadow: '0 0 0 1px #ccc' }}
    >
      <div style={{ transform: `scale(${scale})`, transformOrigin: 'top left', width: `${box.w}mm` }}>
        <BillLayout doc={doc} company={session?.company} branch={session?.branch} format={format} template={template} />
      </div>
    </div>
  );
}
