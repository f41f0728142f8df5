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

/**
 * True when the shop server could not be reached at all: no HTTP answer, or the page's own
 * made-up 503 for an unreachable local or relayed server. A real answer (4xx, 5xx, a
 * gateway's 502) is not "unreachable".
 */
export function isUnreachable(error: unknown): boolean {
  if (isNetworkError(error)) return true;
  if (!isAxiosError(error) || error.response?.status !== 503) return false;
  const code = bodyOf(error.response.data)?.code;
  return code === 'LOCAL_SERVER_UNAVAILABLE' || code === 'LOCAL_SERVER_TIMEOUT';
}

/** The HTTP status of a failed request's answer, or null when there was none. */
export function httpStatus(error: unknown): number | null {
  return isAxiosError(error) && error.response ? error.response.status : null;
}
