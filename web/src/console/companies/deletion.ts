// The rules of a company's deletion that the dialog, the company's tab and the requests list share.
import type { DeletionRequest } from '../../core/records';

export const DEFAULT_RETENTION_DAYS = 30;

/** The statuses in which a request can still be cancelled. */
export const OPEN_DELETION_STATUSES: readonly string[] = ['requested', 'verified', 'archived', 'scheduled'];

export function isOpenDeletion(status: string | null | undefined): boolean {
  return OPEN_DELETION_STATUSES.includes(status ?? '');
}

/** What may be done with a request: verify only while `requested`, cancel while open. */
export function deletionActions(status: string | null | undefined): { verify: boolean; cancel: boolean } {
  return { verify: status === 'requested', cancel: isOpenDeletion(status) };
}

/** The typed name confirms when it equals the company's name, ignoring case and surrounding blanks. */
export function canStartDeletion(companyName: string, typedName: string, reason: string): boolean {
  return reason.trim() !== '' && typedName.trim().toLowerCase() === companyName.trim().toLowerCase();
}

/** The start request: the trimmed reason, and the retention days as a number (an emptied field sends null). */
export function deletionBody(reason: string, retentionDays: string): { reason: string; retention_days: number | null } {
  const days = retentionDays.trim();
  return { reason: reason.trim(), retention_days: days === '' ? null : Number(days) };
}

/** The request's company as the lists name it. */
export function deletionCompanyName(request: Pick<DeletionRequest, 'company_name' | 'company_id'>): string {
  return request.company_name || `company #${request.company_id}`;
}
