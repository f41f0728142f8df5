// A support sign-in as the console lists it.

export interface SupportSession {
  id: number;
  started_at: string;
  expires_at: string;
  ended_at?: string | null;
  admin?: { name: string; email?: string | null } | null;
  company?: { name: string } | null;
  target?: { name: string } | null;
  reason: string;
  ticket_ref?: string | null;
  actions_count: number;
  visible_to_company?: boolean;
  ip?: string | null;
  actions?: { at: string; method: string; path: string; status: number }[];
}

/** Active while not ended and its expiry lies ahead by the device's clock. */
export function sessionActive(s: Pick<SupportSession, 'ended_at' | 'expires_at'>, now: number): boolean {
  if (s.ended_at) return false;
  const expires = Date.parse(s.expires_at);
  return Number.isFinite(expires) && expires > now;
}
