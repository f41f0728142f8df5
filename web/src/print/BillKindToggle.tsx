import { cls } from '../kit/cls';
import type { BillKind } from './print-doc';

/** "GST bill" / "Normal bill": the kind of bill every print, PDF and send uses. */
export function BillKindToggle({ value, onChange }: { value: BillKind; onChange: (kind: BillKind) => void }) {
  return (
    <div className="seg" role="group" aria-label="Bill type">
      <button
        type="button"
        className={cls('btn', value === 'gst' && 'btn-primary')}
        aria-pressed={value === 'gst'}
        title="GSTIN, GST %, tax breakup"
        onClick={() => onChange('gst')}
      >
        GST bill
      </button>
      <button
        type="button"
        className={cls('btn', value === 'normal' && 'btn-primary')}
        aria-pressed={value === 'normal'}
        title="Plain bill without GST details"
        onClick={() => onChange('normal')}
      >
        Normal bill
      </button>
    </div>
  );
}
