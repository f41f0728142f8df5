import { useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { answerChallenge, isChallenge, signIn, type SecondStep, type SignedIn } from '../auth/sign-in';
import { runBeforeLeave } from '../bridge';
import { apiClient, setSetupRequiredHandler, setUnauthorizedHandler } from '../http';
import { BRANCH_KEY, TOKEN_KEY, storageGet, storageRemove, storageSet } from '../storage';
import { sessionCan, sessionIsPlatformAdmin } from './can';
import { leaveImpersonation, pageLeaving } from './impersonation';
import type { Requirement, Session, TwoFactorChallenge } from './types';

export interface AuthApi {
  session: Session | null;
  /** True until the stored token's session has loaded. */
  loading: boolean;
  login: (
    identifier: string,
    password: string,
    server?: string | null,
    company?: string | null,
  ) => Promise<TwoFactorChallenge | undefined>;
  completeTwoFactor: (challengeToken: string, step: SecondStep) => Promise<void>;
  logout: (options?: { skipBackup?: boolean }) => Promise<void>;
  refresh: () => Promise<void>;
  can: (requirement?: Requirement) => boolean;
  switchBranch: (branchId: number | string) => Promise<void>;
  setSession: (session: Session) => void;
  isPlatformAdmin: boolean;
}

const AuthContext = createContext<AuthApi | null>(null);

export function AuthProvider({ children }: { children?: ReactNode }) {
  const queryClient = useQueryClient();
  const [session, setSessionState] = useState<Session | null>(null);
  const [loading, setLoading] = useState(() => !!storageGet(TOKEN_KEY));
  const started = useRef(false);

  const clearSession = useCallback(() => {
    storageRemove(TOKEN_KEY);
    setSessionState(null);
    queryClient.clear();
  }, [queryClient]);

  const refresh = useCallback(async () => {
    const { data } = await apiClient.get<Session>('/auth/me');
    if (!storageGet(BRANCH_KEY) && data?.branch?.id != null) storageSet(BRANCH_KEY, String(data.branch.id));
    setSessionState(data);
  }, []);

  useEffect(() => {
    setUnauthorizedHandler(() => {
      if (!pageLeaving() && !leaveImpersonation()) clearSession();
    });
    return () => setUnauthorizedHandler(null);
  }, [clearSession]);

  // The company may require two-step sign-in while this user works: the first answer that says
  // so holds the session at the set-up, and the screens behind it (and their requests) close.
  useEffect(() => {
    setSetupRequiredHandler(() =>
      setSessionState((current) =>
        current && !current.security?.must_setup_two_factor
          ? { ...current, security: { ...current.security, must_setup_two_factor: true } }
          : current,
      ),
    );
    return () => setSetupRequiredHandler(null);
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (!storageGet(TOKEN_KEY)) return;
    refresh()
      .catch(() => {
        /* a 401 has cleared the session already; anything else leaves none */
      })
      .finally(() => setLoading(false));
  }, [refresh]);

  const accept = useCallback((signed: SignedIn) => {
    storageSet(TOKEN_KEY, signed.token);
    // A sign-in works in the branch it was given; a session without one (platform staff) must
    // not carry the previous user's branch into its requests.
    if (signed.session.branch?.id != null) storageSet(BRANCH_KEY, String(signed.session.branch.id));
    else storageRemove(BRANCH_KEY);
    setSessionState(signed.session);
  }, []);

  const login = useCallback<AuthApi['login']>(
    async (identifier, password, server, company) => {
      const reply = await signIn(identifier, password, server, company);
      if (isChallenge(reply)) return reply;
      accept(reply);
      return undefined;
    },
    [accept],
  );

  const completeTwoFactor = useCallback<AuthApi['completeTwoFactor']>(
    async (challengeToken, step) => accept(await answerChallenge(challengeToken, step)),
    [accept],
  );

  const logout = useCallback<AuthApi['logout']>(
    async (options) => {
      if (!options?.skipBackup && !(await runBeforeLeave('logout'))) return;
      try {
        await apiClient.post('/auth/logout');
      } catch {
        /* the local session ends anyway */
      }
      if (!pageLeaving() && !leaveImpersonation()) clearSession();
    },
    [clearSession],
  );

  const switchBranch = useCallback<AuthApi['switchBranch']>(
    async (branchId) => {
      storageSet(BRANCH_KEY, String(branchId));
      queryClient.clear();
      await refresh().catch(() => {});
    },
    [queryClient, refresh],
  );

  const api = useMemo<AuthApi>(
    () => ({
      session,
      loading,
      login,
      completeTwoFactor,
      logout,
      refresh,
      can: (requirement) => sessionCan(session, requirement),
      switchBranch,
      setSession: setSessionState,
      isPlatformAdmin: sessionIsPlatformAdmin(session),
    }),
    [session, loading, login, completeTwoFactor, logout, refresh, switchBranch],
  );
  return <AuthContext.Provider value={api}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthApi {
  const api = useContext(AuthContext);
  if (!api) throw new Error('useAuth outside AuthProvider');
  return api;
}
