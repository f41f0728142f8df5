// Reading rules shared by every business record: numbers may arrive as JSON numbers or as
// decimal text, related records come embedded as small objects with a `name`.

import { toNumber } from '../money';

/** Ids are integers. */
export type Id = number;
/** A decimal that may arrive as a JSON number or as text; read it with `readNumber`. */
export type Decimal = number | string;
/** ISO calendar date (yyyy-mm-dd). */
export type IsoDate = string;
/** ISO date-time text. */
export type IsoDateTime = string;

/** A related record embedded for display. */
export interface Named {
  id?: Id;
  name?: string | null;
}

/** Reads a server number; null, empty, missing and non-numeric values count as 0. */
export const readNumber: (value: unknown) => number = toNumber;

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/**
 * The name to show for a related record: the record's own flat name member wins, then the
 * embedded object's `name`, then "#" and the id; "" when there is nothing at all.
 */
export function relatedName(flat: unknown, embedded: { name?: unknown } | null | undefined, id?: unknown): string {
  const own = text(flat);
  if (own) return own;
  const inner = text(embedded?.name);
  if (inner) return inner;
  return id === null || id === undefined || id === '' ? '' : `#${String(id)}`;
}

/** Every sync key a shop's uploader or backup sender presents starts with this. */
export const SYNC_KEY_PREFIX = 'qvsk_';
