// The rules of the console's people screens: which actions a user row offers, role names
// and summaries, and when a new staff member may be added.
import { passwordProblem } from '../api';

/** A row of GET /admin/users. */
export interface ConsoleUser {
  id: number;
  name: string;
  email?: string | null;
  username?: string | null;
  phone?: string | null;
  company?: { id: number; name: string } | null;
  is_super_admin?: boolean;
  is_active?: boolean;
  last_login_at?: string | null;
  last_login_ip?: string | null;
}

/** A row of GET /admin/super-admins. */
export interface StaffMember {
  id: number;
  name: string;
  email?: string | null;
  platform_role?: string | null;
  is_active?: boolean;
  last_login_at?: string | null;
}

export interface PlatformRole {
  key: string;
  label: string;
  abilities: string[];
}

export const OWNER_ROLE = 'super_admin';
/** Passwords of platform staff. */
export const STAFF_PASSWORD_MIN = 10;

export type UserAction = 'reset' | 'disable' | 'enable';

/** Super admins are never disabled here; only the viewer's own row among them offers a reset. */
export function userActions(row: ConsoleUser, viewerId: number | undefined): UserAction[] {
  const own = viewerId !== undefined && row.id === viewerId;
  const out: UserAction[] = [];
  if (!row.is_super_admin || own) out.push('reset');
  if (!row.is_super_admin) out.push(row.is_active ? 'disable' : 'enable');
  return out;
}

/** The role key a staff row stands for: the owner's when it names none. */
export function roleOf(row: StaffMember): string {
  return row.platform_role || OWNER_ROLE;
}

/** The label of the row's role; its key when no role has it; "Super Admin" when it names none. */
export function roleLabel(roles: readonly PlatformRole[], row: StaffMember): string {
  const found = roles.find((r) => r.key === roleOf(row));
  return found?.label ?? (row.platform_role || 'Super Admin');
}

export function roleSummary(role: PlatformRole): string {
  return role.abilities.includes('*')
    ? 'Everything, including logging in as a shop user (support access).'
    : role.abilities.join(', ');
}

export interface StaffForm {
  name: string;
  email: string;
  password: string;
  platform_role?: string;
}

/** The password's message for its field: the server's first, else the rule's while typed. */
export function passwordMessage(password: string, min: number, server?: readonly string[]): string | undefined {
  if (server?.length) return server[0];
  return password ? passwordProblem(password, min) : undefined;
}

/** Name and e-mail filled and a sound password: the form may be sent. */
export function staffFormReady(form: StaffForm): boolean {
  return !!form.name.trim() && !!form.email.trim() && !passwordProblem(form.password, STAFF_PASSWORD_MIN);
}

/** The body of POST /admin/super-admins: name and e-mail trimmed, the password as typed. */
export function staffBody(form: StaffForm): Record<string, string> {
  const body: Record<string, string> = { name: form.name.trim(), email: form.email.trim(), password: form.password };
  if (form.platform_role) body.platform_role = form.platform_role;
  return body;
}
