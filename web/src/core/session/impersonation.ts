// The maker's staff acting as a shop's user: the staff token waits in qv.token.super while
// the shop token is the page's token. Every change reloads the page from its first route.
import { BRANCH_KEY, TOKEN_KEY, storageGet, storageRemove, storageSet } from '../storage';

export const SUPER_TOKEN_KEY = 'qv.token.super';
export const IMPERSONATING_KEY = 'qv.impersonating';

/** Loads the page's own path again, without the part after "#". Replaceable in tests. */
export let reloadAtFirstRoute = (): void => {
  window.location.assign(window.location.pathname + window.location.search);
};

export function setReloadAtFirstRoute(next: () => void): void {
  reloadAtFirstRoute = next;
  leaving = false;
}

let leaving = false;

/**
 * Whether this page has been sent to its first route again and is on its way out. An answer
 * it still gets then (a 401 to a request of the session it gave up, say) must not touch the
 * storage that the next page starts from.
 */
export function pageLeaving(): boolean {
  return leaving;
}

function reloadForSession(): void {
  leaving = true;
  reloadAtFirstRoute();
}

export function startImpersonation(shopToken: string, companyName: string): void {
  const current = storageGet(TOKEN_KEY);
  // From an impersonation to another, the first staff token is the one to keep.
  if (current && !storageGet(SUPER_TOKEN_KEY)) storageSet(SUPER_TOKEN_KEY, current);
  storageSet(TOKEN_KEY, shopToken);
  storageSet(IMPERSONATING_KEY, companyName);
  storageRemove(BRANCH_KEY);
  reloadForSession();
}

/** Puts the staff token back; false (and nothing done) when no impersonation is active. */
export function leaveImpersonation(): boolean {
  const staff = storageGet(SUPER_TOKEN_KEY);
  if (!staff) return false;
  storageSet(TOKEN_KEY, staff);
  storageRemove(SUPER_TOKEN_KEY);
  storageRemove(IMPERSONATING_KEY);
  storageRemove(BRANCH_KEY);
  reloadForSession();
  return true;
}

export function isImpersonating(): boolean {
  return !!storageGet(SUPER_TOKEN_KEY);
}

export function impersonatedCompany(): string | null {
  return storageGet(IMPERSONATING_KEY);
}
