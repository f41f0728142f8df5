// A fake relay and shop server behind it, for unit tests of the relay transport: it answers
// the page's fetch calls to /api/v1/bridge/*, opens each sealed envelope with the device key,
// runs it through a handler and seals the answer (echoing the nonce unless told otherwise).
import { vi } from 'vitest';
import { base64ToBytes, bytesToBase64 } from '../src/core/relay';
import { open, seal } from '../src/core/relay/codec';

export interface Envelope {
  ts: number;
  nonce: string;
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string | null;
}

export interface InnerAnswer {
  status: number;
  headers?: Record<string, string>;
  body?: string | Uint8Array;
  /** Replaces the echoed nonce; null leaves it out. */
  nonce?: string | null;
}

export type RelayReply = { status: number; body: unknown } | 'network-error';

export interface FakeRelayOptions {
  key: string;
  /** The shop's answer to one envelope. */
  shop?: (envelope: Envelope) => InnerAnswer | Promise<InnerAnswer>;
  /** Polls answered "not done" before the answer is handed over (0: done at send). */
  pendingPolls?: number;
  /** Replaces the relay's answer to a send or a poll. */
  override?: (kind: 'send' | 'poll' | 'status', url: string) => RelayReply | undefined;
  /** A payload in place of the sealed ok answer (a refusal). */
  payload?: (envelope: Envelope) => Record<string, unknown> | undefined;
  online?: boolean;
  /** Seals answers with this key instead of the device key (a shop that does not match). */
  answerKey?: string;
  /** Called on every poll, for moving fake time along. */
  onPoll?: () => void;
}

export interface RelayCall {
  url: string;
  method: string;
  body: unknown;
}

function jsonResponse(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

export function bodyText(envelope: Envelope): string {
  return envelope.body === null ? '' : new TextDecoder().decode(base64ToBytes(envelope.body));
}

export function fakeRelay(options: FakeRelayOptions) {
  const calls: RelayCall[] = [];
  const envelopes: Envelope[] = [];
  const payloads = new Map<string, string>();
  let nextId = 1;
  let pending = 0;

  const answerFor = async (envelope: Envelope): Promise<string> => {
    const refusal = options.payload?.(envelope);
    if (refusal) return JSON.stringify(refusal);
    const fallback = (): InnerAnswer => ({ status: 200, headers: { 'content-type': 'application/json' }, body: '{"data":"ok"}' });
    const inner: InnerAnswer = await (options.shop ?? fallback)(envelope);
    const bytes = typeof inner.body === 'string' ? new TextEncoder().encode(inner.body) : inner.body ?? new Uint8Array(0);
    const plain: Record<string, unknown> = { status: inner.status, headers: inner.headers ?? {}, body: bytesToBase64(bytes) };
    if (inner.nonce !== null) plain.nonce = inner.nonce ?? envelope.nonce;
    return JSON.stringify({ ok: true, data: await seal(options.answerKey ?? options.key, JSON.stringify(plain)) });
  };

  const fetchFake = vi.fn(async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = String(input);
    const method = (init?.method ?? 'GET').toUpperCase();
    let body: unknown = init?.body ?? null;
    if (typeof body === 'string') body = JSON.parse(body);
    calls.push({ url, method, body });
    const kind = url.includes('/bridge/send') ? 'send' : url.includes('/bridge/result/') ? 'poll' : 'status';
    const replaced = options.override?.(kind, url);
    if (replaced === 'network-error') throw new TypeError('Failed to fetch');
    if (replaced) return jsonResponse(replaced.status, replaced.body);
    if (kind === 'status') return jsonResponse(200, { data: { online: options.online ?? true } });
    if (kind === 'send') {
      const sent = body as { payload: string };
      const envelope = JSON.parse(await open(options.key, sent.payload)) as Envelope;
      envelopes.push(envelope);
      const id = String(nextId++);
      payloads.set(id, await answerFor(envelope));
      pending = options.pendingPolls ?? 0;
      if (pending === 0) return jsonResponse(200, { data: { id, done: true, payload: payloads.get(id) } });
      return jsonResponse(200, { data: { id, done: false, payload: null } });
    }
    options.onPoll?.();
    const id = decodeURIComponent(url.split('/bridge/result/')[1].split('?')[0]);
    pending -= 1;
    if (pending > 0) return jsonResponse(200, { data: { id, done: false, payload: null } });
    return jsonResponse(200, { data: { id, done: true, payload: payloads.get(id) } });
  });
  vi.stubGlobal('fetch', fetchFake);
  return { calls, envelopes, fetch: fetchFake };
}
