// Rules of the Users screen: the record, the form's body and who is refreshed after a save.

export interface User {
  id: number;
  name: string;
  email: string;
  username: string | null;
  phone: string | null;
  branch_id: number | null;
  branch: { id: number; name: string } | null;
  is_active: boolean;
  is_super_admin: boolean;
  roles: { id: number; name: string }[];
  last_login_at: string | null;
}

export interface SignInSession {
  id: number | string;
  name: string;
  user_agent: string | null;
  ip: string | null;
  created_at: string;
  last_used_at: string;
  expires_at: string;
  current: boolean;
  kind: string;
}

export type UserFormValues = Record<string, unknown>;

export const NO_ROLE = 'Select at least one role.';

/**
 * The body of a save: empty texts as null, the username null when empty, no password key
 * unless one was typed, and the ticked roles. Without a role: the refusal's text.
 */
export function userBody(values: UserFormValues, roleIds: readonly number[]): { body: Record<string, unknown> } | { error: string } {
  if (roleIds.length === 0) return { error: NO_ROLE };
  const body: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(values)) body[k] = typeof v === 'string' && v.trim() === '' ? null : v;
  if (!values.password) delete body.password;
  if (body.username === undefined || body.username === '') body.username = null;
  body.is_active = !!values.is_active;
  body.role_ids = [...roleIds];
  return { body };
}

/** Only a save of the signed-in user's own record reloads the session. */
export const refreshesSession = (savedId: number | null | undefined, meId: number | null | undefined) =>
  savedId !== null && savedId !== undefined && savedId === meId;

/** The roles CSV cell joins by "; ", the table by ", ". */
export const roleNames = (u: Pick<User, 'roles'>, sep = ', ') => (u.roles ?? []).map((r) => r.name).join(sep);
