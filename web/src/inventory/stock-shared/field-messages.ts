import { validationErrors } from '../../core/http';

/** The first message of each named field in a refused post (a 422's errors); others are left out. */
export function fieldMessages<K extends string>(error: unknown, fields: readonly K[]): Partial<Record<K, string>> {
  const all = validationErrors(error);
  const out: Partial<Record<K, string>> = {};
  for (const f of fields) if (all[f]?.length) out[f] = all[f][0];
  return out;
}
