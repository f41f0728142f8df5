// How the logs show an audit event.
import type { BadgeTone } from '../../../kit';

export function eventTone(event: string | null | undefined): BadgeTone {
  const e = event ?? '';
  if (e.includes('suspend') || e.includes('purge') || e === 'deleted') return 'red';
  if (e === 'impersonation') return 'orange';
  return 'blue';
}

/** `new_values` as JSON, cut to its first 80 characters. */
export function detailsText(description: string | null | undefined, newValues: unknown): string {
  if (description) return description;
  if (newValues === null || newValues === undefined) return '';
  return JSON.stringify(newValues).slice(0, 80);
}
