// Rules of the Security screen's cards.

export interface TwoFactorStatus {
  enabled: boolean;
  confirmed_at: string | null;
  recovery_codes_left: number;
  required: boolean;
}

export interface SecurityPolicy {
  require_2fa: boolean;
  session_idle_minutes: number;
}

/** A code as sent: every white space removed ("123 456" → "123456"). */
export const codeDigits = (code: string) => code.replace(/\s+/g, '');

/** With 2 or fewer codes left the card warns. */
export const runningOut = (left: number) => left <= 2;

/** The idle time-out as sent: rounded, 0 when empty or not a number, never below 0. */
export function idleMinutes(text: string | number): number {
  const n = typeof text === 'number' ? text : text.trim() === '' ? NaN : Number(text);
  if (!Number.isFinite(n)) return 0;
  return Math.max(0, Math.round(n));
}

/** What a row's button does: the current device signs out normally; another is deleted. */
export const rowSignOut = (row: { current: boolean }) => (row.current ? 'logout' : 'delete');
