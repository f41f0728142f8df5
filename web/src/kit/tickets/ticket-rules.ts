// Pure rules of the ticket screens, shared by the shop's support screen and the console.
import type { SupportTicket } from '../../core/records';

/**
 * The body a reply sends, or null when nothing may be sent: a reply of blanks only is never
 * sent; the shop's reply goes as typed, the staff's trimmed.
 */
export function replyBody(text: string, trim: boolean): string | null {
  if (text.trim() === '') return null;
  return trim ? text.trim() : text;
}

/**
 * The ticket a split view shows: the one asked for (a click or a tab parameter) even when it is
 * not on the listed page, else the first listed, else none.
 */
export function selectedTicketId(rows: readonly Pick<SupportTicket, 'id'>[], chosen: number | null): number | null {
  if (chosen !== null) return chosen;
  return rows[0]?.id ?? null;
}

/** A tab parameter naming a ticket: a whole number above 0, as a number or its text. */
export function ticketParam(value: unknown): number | null {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
}

/** The id the arrow keys move to in a list: the previous or next one, kept inside the list. */
export function steppedTicketId(rows: readonly Pick<SupportTicket, 'id'>[], current: number | null, step: 1 | -1): number | null {
  if (rows.length === 0) return null;
  const at = rows.findIndex((r) => r.id === current);
  if (at < 0) return rows[step > 0 ? 0 : rows.length - 1]!.id;
  return rows[Math.min(rows.length - 1, Math.max(0, at + step))]!.id;
}
