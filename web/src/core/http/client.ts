import axios, {
  AxiosError,
  AxiosHeaders,
  isAxiosError,
  type AxiosResponse,
  type InternalAxiosRequestConfig,
} from 'axios';
import { BRANCH_KEY, LAN_KEY, TOKEN_KEY, storageGet } from '../storage';
import { currentRelayAdapter, resolveConnection } from './connection';
import { APP_VERSION, clientPlatform, deviceId, deviceName } from './device';
import { apiBaseUrl, normalizeServerUrl } from './server-url';

/** Window event raised when the shop's own server must be reached and cannot be. */
export const LOCAL_SERVER_UNAVAILABLE_EVENT = 'qv:local-server-unavailable';
export const LOCAL_SERVER_UNAVAILABLE_MESSAGE =
  'Local Server Unavailable - the shop server cannot be reached on the shop network or through the secure connection.';

export interface LocalServerUnavailableDetail {
  message: string;
  code: string;
}

export function raiseLocalServerUnavailable(detail: LocalServerUnavailableDetail): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(LOCAL_SERVER_UNAVAILABLE_EVENT, { detail }));
}

let unauthorizedHandler: (() => void) | null = null;

/** Sets the one handler run on an unauthorised answer (or removes it). */
export function setUnauthorizedHandler(handler: (() => void) | null | undefined): void {
  unauthorizedHandler = handler ?? null;
}

let setupRequiredHandler: (() => void) | null = null;

/**
 * Sets the one handler run when the server holds the user at the two-step set-up (a 403 with
 * the code TWO_FACTOR_SETUP_REQUIRED), or removes it.
 */
export function setSetupRequiredHandler(handler: (() => void) | null | undefined): void {
  setupRequiredHandler = handler ?? null;
}

/** The one HTTP client of the page; paths are relative to the server's /api/v1. */
export const apiClient = axios.create({
  timeout: 60_000,
  headers: { Accept: 'application/json' },
});

/** Fails a request on the spot with the made-up 503 answer, without sending anything. */
function unavailableAdapter(config: InternalAxiosRequestConfig): Promise<AxiosResponse> {
  const response: AxiosResponse = {
    data: { message: LOCAL_SERVER_UNAVAILABLE_MESSAGE, code: 'LOCAL_SERVER_UNAVAILABLE' },
    status: 503,
    statusText: 'Local Server Unavailable',
    headers: {},
    config,
  };
  return Promise.reject(
    new AxiosError('Request failed with status code 503', AxiosError.ERR_BAD_RESPONSE, config, null, response),
  );
}

apiClient.interceptors.request.use(async (config) => {
  // Storage is read afresh for every request: a new token or branch applies to the next one.
  config.baseURL = apiBaseUrl();
  const headers = AxiosHeaders.from(config.headers);
  const token = storageGet(TOKEN_KEY);
  if (token) headers.set('Authorization', `Bearer ${token}`);
  // A request may name its own branch (the outbox sends each bill to the branch it was made in).
  const branch = storageGet(BRANCH_KEY);
  if (branch && !headers.has('X-Branch-Id')) headers.set('X-Branch-Id', branch);
  headers.set('X-QV-Client', clientPlatform());
  headers.set('X-QV-Device', deviceId());
  headers.set('X-QV-Device-Name', deviceName());
  headers.set('X-QV-App-Version', APP_VERSION);
  config.headers = headers;

  const mode = await resolveConnection();
  if (mode === 'lan') {
    const lan = normalizeServerUrl(storageGet(LAN_KEY));
    if (lan) config.baseURL = `${lan}/api/v1`;
  } else if (mode === 'bridge') {
    const relay = currentRelayAdapter();
    config.adapter = relay ?? unavailableAdapter;
    if (!relay) raiseUnavailable();
  } else if (mode === 'unavailable') {
    raiseUnavailable();
    config.adapter = unavailableAdapter;
  }
  return config;
});

function raiseUnavailable(): void {
  raiseLocalServerUnavailable({ message: LOCAL_SERVER_UNAVAILABLE_MESSAGE, code: 'LOCAL_SERVER_UNAVAILABLE' });
}

/** Removes the bearer token from a failed request so that logging the error cannot leak it. */
function stripToken(error: AxiosError): void {
  const configs = [error.config, error.response?.config];
  for (const config of configs) {
    if (!config?.headers) continue;
    const headers = config.headers as AxiosHeaders | Record<string, unknown>;
    if (headers instanceof AxiosHeaders) headers.delete('Authorization');
    else {
      for (const name of Object.keys(headers)) if (name.toLowerCase() === 'authorization') delete headers[name];
    }
  }
}

apiClient.interceptors.response.use(undefined, (error: unknown) => {
  if (isAxiosError(error)) {
    const url = `${error.config?.baseURL ?? ''} ${error.config?.url ?? ''}`;
    if (error.response?.status === 401 && !url.includes('/auth/login')) unauthorizedHandler?.();
    const body = error.response?.data as { code?: unknown; message?: unknown } | null | undefined;
    if (error.response?.status === 403 && body && typeof body === 'object' && body.code === 'TWO_FACTOR_SETUP_REQUIRED') setupRequiredHandler?.();
    if (body && typeof body === 'object' && body.code === 'SHOP_SERVER_REQUIRED') {
      raiseLocalServerUnavailable({
        message: typeof body.message === 'string' ? body.message : '',
        code: 'SHOP_SERVER_REQUIRED',
      });
    }
    stripToken(error);
  }
  return Promise.reject(error);
});

/** Reads the file name from a Content-Disposition header; undefined when it names none. */
export function filenameFromDisposition(header: string | null | undefined): string | undefined {
  if (!header) return undefined;
  const star = /filename\*\s*=\s*([^;]*)/i.exec(header);
  const plain = /filename\s*=\s*(?:"([^"]*)"?|([^";]*))/i.exec(header);
  let value: string | undefined;
  if (star) value = star[1].trim().replace(/^"|"$/g, '').replace(/^UTF-8''/i, '');
  else if (plain) value = (plain[1] ?? plain[2] ?? '').trim();
  if (!value) return undefined;
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

/** A GET whose answer is a file: the bytes and the file name the server gave. */
export async function fetchBlob(
  path: string,
  params?: Record<string, unknown>,
): Promise<{ blob: Blob; filename?: string }> {
  const clean: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(params ?? {})) if (value !== null && value !== undefined) clean[key] = value;
  const response = await apiClient.get<Blob>(path, { params: clean, responseType: 'blob' });
  const header = AxiosHeaders.from(response.headers as Record<string, string>).get('Content-Disposition');
  return { blob: response.data, filename: filenameFromDisposition(typeof header === 'string' ? header : undefined) };
}
