// The relay transport: in the `bridge` connection every request of the client is sealed with
// the pairing's key, handed to the relay, and the sealed answer fetched back and turned into
// an ordinary answer, so screens cannot tell a relayed request from a direct one.
import {
  answeredFailure,
  raiseLocalServerUnavailable,
  requestHeaders,
  requestUri,
  settleAnswer,
  unavailableFailure,
  type PreparedRequest,
  type RelayPairing,
  type TransportResponse,
} from '../http';
import { base64ToBytes, bytesToBase64, hasWebCrypto, NO_SECURE_CONTEXT_TEXT, open, randomBytes, seal, utf8Bytes } from './codec';
import { bridgePairing } from './pairing';

export const NOT_PAIRED_TEXT = 'This device is not paired with a shop server.';
export const RELAY_UNREACHABLE_TEXT = 'Local Server Unavailable - no internet or the Quillmere relay cannot be reached.';
export const SHOP_NO_ANSWER_TEXT = 'Local Server Unavailable - the shop server did not answer.';
export const ANSWER_MISMATCH_TEXT = "The shop server's answer does not match the request.";
export const REFUSED_TEXT = 'Refused by the shop server';

/** How long a relayed request may wait for its answer, from the send answer on. */
export const RELAY_POLL_LIMIT_MS = 90_000;

/** The plain text sealed for one request; members in this order. */
export interface RelayEnvelope {
  ts: number;
  nonce: string;
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string | null;
}

interface RelayAnswer {
  status: number;
  body: Record<string, unknown>;
}

interface RelayJob {
  id?: unknown;
  done?: unknown;
  payload?: unknown;
}

function relayBase(pairing: RelayPairing): string {
  return pairing.relay.replace(/\/+$/, '');
}

/** Is the shop's channel at the relay online? Any failure counts as offline. */
export async function relayOnline(pairing: RelayPairing): Promise<boolean> {
  try {
    const response = await fetch(
      `${relayBase(pairing)}/api/v1/bridge/status?shop=${encodeURIComponent(pairing.shop)}`,
      { cache: 'no-store', headers: { Accept: 'application/json' } },
    );
    const body = (await response.json()) as { data?: { online?: unknown } } | null;
    return body?.data?.online === true;
  } catch {
    return false;
  }
}

/** The path relative to /api/v1, with its query string. */
function relativePath(config: PreparedRequest): string {
  return requestUri(config)
    .replace(/^https?:\/\/[^/]*/i, '')
    .replace(/^\/api\/v1(?=\/|\?|$)/, '');
}

async function envelopeBody(
  config: PreparedRequest,
  headers: Record<string, string>,
): Promise<string | null> {
  const data: unknown = config.data;
  if (data === undefined || data === null || data === '') return null;
  if (typeof FormData !== 'undefined' && data instanceof FormData) {
    // The platform writes the multipart body and names its boundary.
    const serialised = new Response(data);
    const type = serialised.headers.get('content-type') || 'multipart/form-data';
    for (const name of Object.keys(headers)) if (name.toLowerCase() === 'content-type') delete headers[name];
    headers['Content-Type'] = type;
    return bytesToBase64(new Uint8Array(await serialised.arrayBuffer()));
  }
  if (data instanceof ArrayBuffer) return bytesToBase64(new Uint8Array(data));
  if (ArrayBuffer.isView(data)) return bytesToBase64(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
  if (typeof Blob !== 'undefined' && data instanceof Blob) return bytesToBase64(new Uint8Array(await data.arrayBuffer()));
  const textBody = typeof data === 'string' ? data : JSON.stringify(data);
  return bytesToBase64(utf8Bytes(textBody));
}

function errorText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}

async function relayCall(url: string, init: RequestInit): Promise<RelayAnswer> {
  const response = await fetch(url, { ...init, cache: 'no-store' });
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  return { status: response.status, body: body && typeof body === 'object' ? (body as Record<string, unknown>) : {} };
}

function jobOf(answer: RelayAnswer): RelayJob | null {
  const data = answer.body.data;
  return data && typeof data === 'object' ? (data as RelayJob) : null;
}

function answerData(config: PreparedRequest, bytes: Uint8Array<ArrayBuffer>, contentType: string): unknown {
  if (config.responseType === 'blob') return new Blob([bytes], { type: contentType });
  if (config.responseType === 'arraybuffer') return bytes.buffer;
  const textBody = new TextDecoder().decode(bytes);
  const trimmed = textBody.trim();
  if (contentType.includes('json') || trimmed.startsWith('[') || trimmed.startsWith('{')) {
    try {
      return JSON.parse(textBody);
    } catch {
      return textBody;
    }
  }
  return textBody;
}

/** The transport the client uses in the `bridge` connection. */
export async function relayAdapter(config: PreparedRequest): Promise<TransportResponse> {
  const pairing = bridgePairing();
  if (!pairing) throw unavailableFailure(config, NOT_PAIRED_TEXT);

  const headers = requestHeaders(config);
  let sealed: string;
  let nonce: string;
  try {
    if (!hasWebCrypto()) throw new Error(NO_SECURE_CONTEXT_TEXT);
    nonce = bytesToBase64(randomBytes(16));
    const envelope: RelayEnvelope = {
      ts: Math.floor(Date.now() / 1000),
      nonce,
      method: (config.method ?? 'get').toUpperCase(),
      path: relativePath(config),
      headers,
      body: null,
    };
    envelope.body = await envelopeBody(config, headers);
    sealed = await seal(pairing.key, JSON.stringify(envelope));
  } catch (failure) {
    throw unavailableFailure(config, errorText(failure, 'Encryption failed'), 'BRIDGE_CRYPTO', 400);
  }

  const base = relayBase(pairing);
  const shopQuery = `shop=${encodeURIComponent(pairing.shop)}`;
  let answer: RelayAnswer;
  try {
    answer = await relayCall(`${base}/api/v1/bridge/send`, {
      method: 'POST',
      headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
      body: JSON.stringify({ shop: pairing.shop, device_id: pairing.device_id, payload: sealed }),
    });
    const sentAt = Date.now();
    // Each poll goes out as soon as the previous answer arrives: the relay holds it open.
    for (;;) {
      const job = jobOf(answer);
      if (answer.status !== 200 || !job || job.done === true || Date.now() - sentAt >= RELAY_POLL_LIMIT_MS) break;
      answer = await relayCall(`${base}/api/v1/bridge/result/${encodeURIComponent(String(job.id ?? ''))}?${shopQuery}`, {
        method: 'GET',
        headers: { Accept: 'application/json' },
      });
    }
  } catch {
    throw unavailableFailure(config, RELAY_UNREACHABLE_TEXT);
  }

  const job = jobOf(answer);
  if (answer.status !== 200 || !job || job.done !== true || typeof job.payload !== 'string' || job.payload === '') {
    const message = typeof answer.body.message === 'string' && answer.body.message ? answer.body.message : SHOP_NO_ANSWER_TEXT;
    const code = typeof answer.body.code === 'string' && answer.body.code ? answer.body.code : 'LOCAL_SERVER_UNAVAILABLE';
    throw unavailableFailure(config, message, code);
  }

  const payload = JSON.parse(job.payload) as {
    ok?: unknown;
    data?: unknown;
    message?: unknown;
    code?: unknown;
    status?: unknown;
  };
  if (payload?.ok !== true || typeof payload.data !== 'string' || payload.data === '') {
    const message = typeof payload?.message === 'string' ? payload.message : '';
    const code = typeof payload?.code === 'string' ? payload.code : '';
    raiseLocalServerUnavailable({ message, code });
    const status = typeof payload?.status === 'number' && payload.status > 0 ? payload.status : 403;
    throw answeredFailure(config, message || REFUSED_TEXT, status, 'Bridge', { message, code });
  }

  const inner = JSON.parse(await open(pairing.key, payload.data)) as {
    status?: unknown;
    headers?: unknown;
    body?: unknown;
    nonce?: unknown;
  };
  // The answer must belong to this request: a relay could hand back another request's answer.
  if (typeof inner.nonce === 'string' && inner.nonce !== nonce) {
    throw unavailableFailure(config, ANSWER_MISMATCH_TEXT, 'BRIDGE_CRYPTO', 400);
  }
  const innerHeaders: Record<string, string> = {};
  if (inner.headers && typeof inner.headers === 'object') {
    for (const [name, value] of Object.entries(inner.headers as Record<string, unknown>)) {
      if (value !== undefined && value !== null) innerHeaders[name.toLowerCase()] = String(value);
    }
  }
  const bytes = typeof inner.body === 'string' && inner.body ? base64ToBytes(inner.body) : new Uint8Array(0);
  const contentType = innerHeaders['content-type'] ?? '';
  const status = typeof inner.status === 'number' ? inner.status : Number(inner.status) || 0;
  return settleAnswer(config, answerData(config, bytes, contentType), status, innerHeaders);
}
