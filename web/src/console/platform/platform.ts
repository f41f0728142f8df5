// Pure rules of the announcements, dashboard and platform settings screens.

export const ANNOUNCEMENT_LEVELS = ['info', 'success', 'warning', 'danger'] as const;
export type AnnouncementLevel = (typeof ANNOUNCEMENT_LEVELS)[number];

export interface Announcement {
  id: number;
  title: string;
  body: string | null;
  level: string;
  starts_at: string | null;
  ends_at: string | null;
  is_active: boolean;
}

export type LiveState = 'live' | 'scheduled / ended' | 'inactive';

/** Live when switched on and now lies inside its window; outside it "scheduled / ended". */
export function liveState(a: Pick<Announcement, 'is_active' | 'starts_at' | 'ends_at'>, now: number): LiveState {
  if (!a.is_active) return 'inactive';
  const from = a.starts_at ? Date.parse(a.starts_at) : NaN;
  const until = a.ends_at ? Date.parse(a.ends_at) : NaN;
  const started = !a.starts_at || !(from > now);
  const notEnded = !a.ends_at || !(until < now);
  return started && notEnded ? 'live' : 'scheduled / ended';
}

const two = (n: number) => String(n).padStart(2, '0');

/** The wall clock of `d` in the named zone; null when the zone is none this browser knows. */
function wallClockIn(d: Date, zone: string): Record<string, string> | null {
  try {
    const format = new Intl.DateTimeFormat('en-GB', {
      timeZone: zone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
    });
    return Object.fromEntries(format.formatToParts(d).map((p) => [p.type, p.value]));
  } catch {
    return null;
  }
}

/**
 * A stored time as a date-and-time input's text; "" when absent or unreadable. The server reads
 * the text it is sent in its own zone (`zone`, which the list names), so the text is that
 * zone's wall clock and a time saved unchanged keeps its instant whatever the device's zone;
 * without a known zone, the device's.
 */
export function toLocalInput(value: string | null | undefined, zone?: string | null): string {
  if (!value) return '';
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return '';
  const w = zone ? wallClockIn(d, zone) : null;
  if (w) return `${w.year.padStart(4, '0')}-${w.month}-${w.day}T${w.hour}:${w.minute}`;
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

export interface AnnouncementForm {
  title: string;
  body: string;
  level: string;
  starts_at: string;
  ends_at: string;
  is_active: boolean;
}

export function announcementForm(a?: Announcement | null, zone?: string | null): AnnouncementForm {
  return {
    title: a?.title ?? '',
    body: a?.body ?? '',
    level: a?.level ?? 'info',
    starts_at: toLocalInput(a?.starts_at, zone),
    ends_at: toLocalInput(a?.ends_at, zone),
    is_active: a ? a.is_active : true,
  };
}

/** What the dialog sends: trimmed texts, blanks as null, times as the inputs' local text. */
export function announcementBody(f: AnnouncementForm) {
  return {
    title: f.title.trim(),
    body: f.body.trim() || null,
    level: f.level,
    starts_at: f.starts_at || null,
    ends_at: f.ends_at || null,
    is_active: f.is_active,
  };
}

/** "2025-01" -> "Jan 25"; anything else as text ("" for none). */
export function monthLabel(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value);
  const m = /^(\d{4})-(\d{2})/.exec(text);
  if (!m) return text;
  const month = Number(m[2]);
  if (month < 1 || month > 12) return text;
  return new Date(Number(m[1]), month - 1, 1).toLocaleDateString('en-IN', { month: 'short', year: '2-digit' });
}

export interface PlatformSettingsForm {
  platform_name: string;
  support_email: string;
  support_phone: string;
  allow_self_signup: boolean;
}

export interface PlatformSettingsAnswer {
  platform_name?: string | null;
  support_email?: string | null;
  support_phone?: string | null;
  allow_self_signup?: boolean;
}

export function settingsForm(s: PlatformSettingsAnswer): PlatformSettingsForm {
  return {
    platform_name: s.platform_name ?? '',
    support_email: s.support_email ?? '',
    support_phone: s.support_phone ?? '',
    allow_self_signup: !!s.allow_self_signup,
  };
}

export function settingsBody(f: PlatformSettingsForm) {
  const text = (v: string) => v.trim() || null;
  return {
    platform_name: text(f.platform_name),
    support_email: text(f.support_email),
    support_phone: text(f.support_phone),
    allow_self_signup: f.allow_self_signup,
  };
}

export function sameSettings(a: PlatformSettingsForm, b: PlatformSettingsForm): boolean {
  return (
    a.platform_name === b.platform_name &&
    a.support_email === b.support_email &&
    a.support_phone === b.support_phone &&
    a.allow_self_signup === b.allow_self_signup
  );
}
