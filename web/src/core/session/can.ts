import type { Requirement, Session } from './types';

/** The permission test: any listed right suffices; "*" and super admins may do everything. */
export function sessionCan(session: Session | null | undefined, requirement?: Requirement): boolean {
  if (requirement === null || requirement === undefined) return true;
  const wanted = typeof requirement === 'string' ? [requirement] : requirement;
  if (wanted.length === 0) return true;
  if (!session) return false;
  const held = session.permissions ?? [];
  if (session.user?.is_super_admin || held.includes('*')) return true;
  return wanted.some((right) => held.includes(right));
}

/** The maker's staff outside any shop: the page shows the vendor console. */
export function sessionIsPlatformAdmin(session: Session | null | undefined): boolean {
  return !!session?.user?.is_super_admin && !session.company;
}
