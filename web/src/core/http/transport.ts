// Building blocks for a transport that carries the client's requests some other way than
// the network stack (the relay transport): the request's address and headers as the client
// prepared them, and the answers and failures in the client's own shapes, so that the error
// rules and `errorMessage` treat them exactly like direct answers.
import {
  AxiosError,
  AxiosHeaders,
  type AxiosAdapter,
  type AxiosResponse,
  type InternalAxiosRequestConfig,
} from 'axios';
import { apiClient, raiseLocalServerUnavailable } from './client';

export type RequestAdapter = AxiosAdapter;
export type PreparedRequest = InternalAxiosRequestConfig;
export type TransportResponse = AxiosResponse;

/** The full address of a prepared request: base address, path and the serialised query. */
export function requestUri(config: PreparedRequest): string {
  return apiClient.getUri(config);
}

/** Every header of a prepared request as a flat object, names as the client set them. */
export function requestHeaders(config: PreparedRequest): Record<string, string> {
  const flat: Record<string, string> = {};
  const json = AxiosHeaders.from(config.headers).toJSON() as Record<string, unknown>;
  for (const [name, value] of Object.entries(json)) {
    if (value === undefined || value === null || value === false) continue;
    flat[name] = Array.isArray(value) ? value.join(', ') : String(value);
  }
  return flat;
}

/**
 * The failure used when the shop server cannot be reached: raises the page's unavailable
 * event and answers an error carrying a made-up answer {message, code}.
 */
export function unavailableFailure(
  config: PreparedRequest,
  message: string,
  code = 'LOCAL_SERVER_UNAVAILABLE',
  status = 503,
): AxiosError {
  raiseLocalServerUnavailable({ message, code });
  const response: AxiosResponse = {
    data: { message, code },
    status,
    statusText: 'Local Server Unavailable',
    headers: {},
    config,
  };
  return new AxiosError(message, status >= 500 ? AxiosError.ERR_BAD_RESPONSE : AxiosError.ERR_BAD_REQUEST, config, null, response);
}

/** A failure that carries an answer with the given status, status text and body. */
export function answeredFailure(
  config: PreparedRequest,
  message: string,
  status: number,
  statusText: string,
  data: unknown,
  headers: Record<string, string> = {},
): AxiosError {
  const response: AxiosResponse = { data, status, statusText, headers: new AxiosHeaders(headers), config };
  return new AxiosError(message, status >= 500 ? AxiosError.ERR_BAD_RESPONSE : AxiosError.ERR_BAD_REQUEST, config, null, response);
}

/**
 * Turns an answer into the client's outcome: resolved when the request accepts its status
 * (200 to 299 unless the request says otherwise), else "Request failed with status code N".
 */
export function settleAnswer(
  config: PreparedRequest,
  data: unknown,
  status: number,
  headers: Record<string, string>,
): AxiosResponse {
  const response: AxiosResponse = { data, status, statusText: String(status), headers: new AxiosHeaders(headers), config };
  const accepts = config.validateStatus;
  const ok = typeof accepts === 'function' ? accepts(status) : status >= 200 && status < 300;
  if (ok) return response;
  throw answeredFailure(config, `Request failed with status code ${status}`, status, String(status), data, headers);
}
