export { AuthProvider, useAuth } from './AuthProvider';
export type { AuthApi } from './AuthProvider';
export { IdleSignOut, LAST_ACTIVITY_KEY } from './IdleSignOut';
export { sessionCan, sessionIsPlatformAdmin } from './can';
export {
  IMPERSONATING_KEY,
  SUPER_TOKEN_KEY,
  impersonatedCompany,
  isImpersonating,
  leaveImpersonation,
  setReloadAtFirstRoute,
  startImpersonation,
} from './impersonation';
export type * from './types';
