// Rules of the audit and login logs: who did it, the event's badge and the changes table.

export interface AuditLog {
  id: number;
  created_at: string;
  user: { name: string } | null;
  user_id: number | null;
  event: string;
  auditable_type: string | null;
  auditable_id: number | null;
  description: string | null;
  ip: string | null;
  user_agent: string | null;
  old_values: Record<string, unknown> | null;
  new_values: Record<string, unknown> | null;
}

export interface LoginLog {
  created_at: string;
  user: { name: string } | null;
  email: string;
  success: boolean;
  ip: string | null;
  device_name: string | null;
  user_agent: string | null;
}

export type EventTone = 'green' | 'blue' | 'red' | 'purple' | 'gray' | 'orange';

export const AUDIT_EVENTS: Readonly<Record<string, EventTone>> = {
  created: 'green',
  updated: 'blue',
  deleted: 'red',
  restored: 'purple',
  cancelled: 'red',
  login: 'gray',
  logout: 'gray',
  permission_changed: 'orange',
  imported: 'gray',
  exported: 'gray',
  printed: 'gray',
};

export const eventTone = (event: string): EventTone => AUDIT_EVENTS[event] ?? 'gray';
export const eventLabel = (event: string) => event.replace(/_/g, ' ');

/** The user's name; "#7" for a user record that is gone; "system" when no user did it. */
export function userText(log: Pick<AuditLog, 'user' | 'user_id'>): string {
  if (log.user?.name) return log.user.name;
  if (log.user_id !== null && log.user_id !== undefined) return `#${String(log.user_id)}`;
  return 'system';
}

/** The CSV cell of the user: the name, empty when none. */
export const userCsv = (log: Pick<AuditLog, 'user'>) => log.user?.name ?? '';

/** The part of a full class name after its last backslash. */
export function shortType(type: string | null | undefined): string {
  if (!type) return '';
  const i = type.lastIndexOf('\\');
  return i < 0 ? type : type.slice(i + 1);
}

export function dialogTitle(log: AuditLog): string {
  const id = log.auditable_id === null || log.auditable_id === undefined ? '' : String(log.auditable_id);
  return `${shortType(log.auditable_type) || 'Event'} #${id} - ${eventLabel(log.event)}`;
}

export interface DiffRow {
  field: string;
  old: string;
  new: string;
  changed: boolean;
}

const has = (m: Record<string, unknown> | null | undefined, k: string) => !!m && Object.prototype.hasOwnProperty.call(m, k);

/** A value as the changes table shows it: "null", indented JSON for objects and lists, else its text. */
export function valueText(v: unknown): string {
  if (v === null) return 'null';
  if (typeof v === 'object') return JSON.stringify(v, null, 2);
  return String(v);
}

/** One row per field of either map (a missing map counts as empty), in plain text order of the names. */
export function auditDiff(oldValues: Record<string, unknown> | null, newValues: Record<string, unknown> | null): DiffRow[] {
  const fields = new Set([...Object.keys(oldValues ?? {}), ...Object.keys(newValues ?? {})]);
  return [...fields]
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .map((field) => {
      const inOld = has(oldValues, field);
      const inNew = has(newValues, field);
      const before = inOld ? oldValues?.[field] : undefined;
      const after = inNew ? newValues?.[field] : undefined;
      return {
        field,
        old: inOld ? valueText(before) : '',
        new: inNew ? valueText(after) : '',
        changed: JSON.stringify(before) !== JSON.stringify(after),
      };
    });
}

/** The first 60 characters of a user agent, and "…" when it is longer. */
export function agentShort(agent: string | null | undefined): string {
  const a = agent ?? '';
  return a.length > 60 ? `${a.slice(0, 60)}…` : a;
}

/** The filters as the list sends them: trimmed texts; empty ones are left out by the client. */
export function auditParams(f: { event: string; type: string; userId: number | null; from: string; to: string }) {
  return {
    event: f.event.trim(),
    auditable_type: f.type.trim(),
    user_id: f.userId ?? undefined,
    from: f.from,
    to: f.to,
    dir: 'asc',
  };
}
