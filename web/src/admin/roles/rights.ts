// Rules of the rights grid: chip states, taps, filters, groups and unsaved changes.

export interface Role {
  id: number;
  name: string;
  permissions: string[];
  is_system: boolean;
  users_count?: number;
}

export interface Permission {
  key: string;
  label: string;
  module: string;
}

export interface UserPermissions {
  user: { name: string };
  roles: string[];
  from_roles: string[];
  overrides?: Record<string, boolean>;
}

export type ChipState = 'role' | 'granted' | 'blocked' | 'none';
export type Overrides = Record<string, boolean>;

export const isAllRole = (r: Pick<Role, 'permissions'> | null | undefined) => !!r?.permissions.includes('*');

const fromRoles = (u: Pick<UserPermissions, 'from_roles'>, key: string) => u.from_roles.includes('*') || u.from_roles.includes(key);

/** A right's state for one user under the working overrides. */
export function chipState(u: Pick<UserPermissions, 'from_roles'>, overrides: Overrides, key: string): ChipState {
  if (Object.prototype.hasOwnProperty.call(overrides, key)) {
    if (!overrides[key]) return 'blocked';
    return u.from_roles.includes(key) ? 'role' : 'granted';
  }
  return fromRoles(u, key) ? 'role' : 'none';
}

/** A tap: an override is removed; otherwise one is added opposite to what the roles give. */
export function toggleOverride(u: Pick<UserPermissions, 'from_roles'>, overrides: Overrides, key: string): Overrides {
  const next = { ...overrides };
  if (Object.prototype.hasOwnProperty.call(next, key)) delete next[key];
  else next[key] = !fromRoles(u, key);
  return next;
}

/** Same keys with the same values, whatever their order. */
export function sameOverrides(a: Overrides, b: Overrides): boolean {
  const ka = Object.keys(a);
  return ka.length === Object.keys(b).length && ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && a[k] === b[k]);
}

export interface WorkingRole {
  name: string;
  rights: ReadonlySet<string>;
}

/** Unsaved role changes: never for the "*" role; a trimmed name or a different set of rights. */
export function roleDirty(role: Role | null | undefined, w: WorkingRole): boolean {
  if (!role || isAllRole(role)) return false;
  if (w.name.trim() !== role.name) return true;
  return w.rights.size !== role.permissions.length || role.permissions.some((p) => !w.rights.has(p));
}

/** The rights whose key, label and module contain the trimmed, lower-cased filter. */
export function filterPerms(perms: readonly Permission[], filter: string): Permission[] {
  const f = filter.trim().toLowerCase();
  if (!f) return [...perms];
  return perms.filter((p) => `${p.key} ${p.label} ${p.module}`.toLowerCase().includes(f));
}

/** Groups by module in the order of each module's first right. */
export function groupPerms(perms: readonly Permission[]): { module: string; perms: Permission[] }[] {
  const groups = new Map<string, Permission[]>();
  for (const p of perms) {
    const list = groups.get(p.module) ?? [];
    list.push(p);
    groups.set(p.module, list);
  }
  return [...groups].map(([module, list]) => ({ module, perms: list }));
}

/** "purchase_orders" → "Purchase Orders". */
export const humanize = (s: string) =>
  s
    .split('_')
    .filter(Boolean)
    .map((w) => w[0].toUpperCase() + w.slice(1))
    .join(' ');

export const HINTS: Readonly<Record<'role' | 'user', Partial<Record<ChipState, string>>>> = {
  role: { role: 'Allowed - tap to remove', none: 'Not allowed - tap to allow' },
  user: {
    role: 'Allowed by the role - tap to block for this user',
    granted: 'Given to this user (not in the role) - tap to remove',
    blocked: 'Blocked for this user - tap to allow again',
    none: 'Not allowed - tap to give to this user',
  },
};

/**
 * Whether a fresh answer may replace the working copy: on a new selection, after the
 * view's own save, or while nothing is unsaved. A background refetch keeps unsaved ticks.
 */
export const mayRetake = (newSelection: boolean, afterSave: boolean, dirty: boolean) => newSelection || afterSave || !dirty;
