import { SERVER_KEY, storageGet } from '../storage';

const PRIVATE_HOST = [
  /^localhost/i,
  /^127\./,
  /^10\./,
  /^192\.168\./,
  /^172\.(1[6-9]|2\d|3[01])\./,
  /^\d+\.\d+\.\d+\.\d+/,
];

/** True when an address without a scheme should be reached over plain http. */
function wantsHttp(hostPart: string): boolean {
  return PRIVATE_HOST.some((re) => re.test(hostPart)) || /:\d+$/.test(hostPart);
}

/**
 * Turns a server address as typed into scheme://host[:port], or "" for a blank text.
 * Addresses on the shop network default to http, anything else to https.
 */
export function normalizeServerUrl(text: string | null | undefined): string {
  const trimmed = (text ?? '').trim();
  if (!trimmed) return '';
  let withScheme = trimmed;
  if (!/^https?:\/\//i.test(trimmed)) {
    const hostPart = trimmed.split('/')[0];
    withScheme = (wantsHttp(hostPart) ? 'http://' : 'https://') + trimmed;
  }
  try {
    const url = new URL(withScheme);
    return `${url.protocol}//${url.host}`;
  } catch {
    return withScheme.replace(/\/+$/, '');
  }
}

/** The stored server followed by /api/v1, or the page's own origin when none is stored. */
export function apiBaseUrl(): string {
  const server = normalizeServerUrl(storageGet(SERVER_KEY));
  return server ? `${server}/api/v1` : '/api/v1';
}
