// Rules of the prescriptions register: which follow-ups are due, which files the page may
// show itself, and what a tab parameter asks for.
import { addDays } from '../../kit';

/** A follow-up at most three days ahead (past ones included) shows in red. */
export function followUpDue(date: string | null | undefined, today: string): boolean {
  return typeof date === 'string' && date !== '' && date.slice(0, 10) <= addDays(today, 3);
}

const VIEWABLE = ['application/pdf', 'image/jpeg', 'image/png', 'image/webp'] as const;
const PREVIEWABLE = ['image/jpeg', 'image/png', 'image/webp'] as const;

function bareType(type: string | null | undefined): string {
  return (type ?? '').split(';')[0].trim().toLowerCase();
}

/** "Preview" is offered for images only. */
export function canPreview(mime: string | null | undefined): boolean {
  return (PREVIEWABLE as readonly string[]).includes(bareType(mime));
}

/**
 * The type the page shows a loaded file under: the answer's type, else the attachment's
 * `mime`. Only a PDF or a JPEG, PNG or WEBP image is shown; anything else (HTML, SVG, …)
 * would run in the app's own origin from a local address, so it is downloaded instead (null).
 */
export function viewType(answerType: string | null | undefined, mime: string | null | undefined): string | null {
  const type = bareType(answerType) || bareType(mime);
  return (VIEWABLE as readonly string[]).includes(type) ? type : null;
}

/** Preview is for images only: an answer typed otherwise is not previewed. */
export function previewType(answerType: string | null | undefined, mime: string | null | undefined): string | null {
  const type = viewType(answerType, mime);
  return type && (PREVIEWABLE as readonly string[]).includes(type) ? type : null;
}

export type RegisterIntent = { kind: 'detail'; id: number } | { kind: 'new' } | { kind: 'none' };

/** `id` opens that prescription's detail; `mode` "new" the new-prescription dialog. */
export function registerIntent(params: Record<string, unknown>): RegisterIntent {
  const raw = params.id;
  const id = typeof raw === 'number' ? raw : typeof raw === 'string' && /^\d+$/.test(raw.trim()) ? Number(raw) : NaN;
  if (Number.isSafeInteger(id) && id > 0) return { kind: 'detail', id };
  if (params.mode === 'new') return { kind: 'new' };
  return { kind: 'none' };
}

export function registerParams(patientId: number | null, followUp: boolean): Record<string, number> {
  const out: Record<string, number> = {};
  if (patientId !== null) out.patient_id = patientId;
  if (followUp) out.follow_up_due = 1;
  return out;
}

/** How long an opened file's local address lives. */
export const OPEN_URL_MS = 60_000;
