import type { AxiosAdapter } from 'axios';
import type { ResolvedConnection } from './types';

// Seams between the client and the connection modes. Until the connection resolver is
// installed every request goes to the stored server (`cloud`, the automatic answer with
// nothing stored); the relay transport is installed by the pairing code.

type Resolver = () => Promise<ResolvedConnection> | ResolvedConnection;

let resolver: Resolver | null = null;
let relayAdapter: AxiosAdapter | null = null;

export function setConnectionResolver(next: Resolver | null): void {
  resolver = next;
}

/** Asks the installed resolver how the server is reached now. */
export async function resolveConnection(): Promise<ResolvedConnection> {
  return resolver ? await resolver() : 'cloud';
}

/** Installs the transport that carries requests through the relay (or removes it). */
export function setRelayAdapter(next: AxiosAdapter | null): void {
  relayAdapter = next;
}

export function currentRelayAdapter(): AxiosAdapter | null {
  return relayAdapter;
}
