import { isAxiosError } from 'axios';

export const NO_ANSWER_TEXT = 'Cannot reach server - check your connection.';
export const FORBIDDEN_TEXT = 'You do not have permission for this action.';
export const DEFAULT_FALLBACK = 'Something went wrong';

type Body = Record<string, unknown>;

function bodyOf(data: unknown): Body | null {
  return data !== null && typeof data === 'object' && !(data instanceof Blob) ? (data as Body) : null;
}

/** True when the request failed without any HTTP answer (time-out, refused, offline). */
export function isNetworkError(error: unknown): boolean {
  return isAxiosError(error) && !error.response;
}

/** The field messages of a 422 answer, else an empty map. */
export function validationErrors(error: unknown): Record<string, string[]> {
  if (!isAxiosError(error) || error.response?.status !== 422) return {};
  const errors = bodyOf(error.response.data)?.errors;
  const map = bodyOf(errors);
  if (!map) return {};
  const out: Record<string, string[]> = {};
  for (const [field, value] of Object.entries(map)) {
    const list = Array.isArray(value) ? value : [value];
    const messages = list.filter((m): m is string => typeof m === 'string');
    if (messages.length) out[field] = messages;
  }
  return out;
}

/** The one sentence shown to the user for any failure. */
export function errorMessage(error: unknown, fallback: string = DEFAULT_FALLBACK): string {
  if (isAxiosError(error)) {
    const response = error.response;
    if (!response) return NO_ANSWER_TEXT;
    const status = response.status;
    const body = bodyOf(response.data);
    if (status === 422) {
      const messages = Object.values(validationErrors(error)).flat();
      if (messages.length) return messages.slice(0, 3).join(' ');
    }
    if (status === 403) {
      if (body && 'message' in body) return String(body.message ?? '');
      return FORBIDDEN_TEXT;
    }
    const message = body?.message;
    if (typeof message === 'string' && message !== '') return message;
    return `${status} ${response.statusText || 'Error'}`;
  }
  if (error instanceof Error) return error.message || fallback;
  return fallback;
}
