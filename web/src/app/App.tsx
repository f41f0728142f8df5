import type { QueryClient } from '@tanstack/react-query';
import { createElement, useEffect, useState, type ComponentType } from 'react';
import { Navigate, HashRouter, Route, Routes } from 'react-router-dom';
import { AuthProvider, IdleSignOut, useAuth } from '../core/session';
import { AppProviders } from './AppProviders';
import { PreferencesSync } from './PreferencesSync';
import { LeaveGuard } from './LeaveGuard';
import { BootLine, RequireSession } from './RequireSession';
import { LoginPage } from './signin/LoginPage';
import { LocalServerGate } from './connection';
import { ScreenErrorBoundary } from '../core/startup';

// The shell, the workspace, the outbox and every screen load once a session exists, so the
// sign-in page never waits for them.
let signedInRoot: Promise<ComponentType> | null = null;
function loadSignedInRoot(): Promise<ComponentType> {
  signedInRoot ??= import('./SignedInRoot').then((module) => module.default);
  return signedInRoot;
}

/**
 * The signed-in root once its code is here (the start's loading line until then). A plain
 * state change, not a suspending lazy component: React would hold back a resolved suspense
 * boundary on a timer. A failed load reaches the error boundary, stale-module rule included.
 */
function SignedInArea() {
  const [loaded, setLoaded] = useState<{ root?: ComponentType; error?: unknown }>({});
  useEffect(() => {
    let live = true;
    loadSignedInRoot().then(
      (root) => {
        if (live) setLoaded({ root });
      },
      (error: unknown) => {
        signedInRoot = null;
        if (live) setLoaded({ error });
      },
    );
    return () => {
      live = false;
    };
  }, []);
  if (loaded.error !== undefined) throw loaded.error;
  return loaded.root ? createElement(loaded.root) : <BootLine label="Starting Quillmere…" />;
}

/** The two routes: the sign-in page, and everything else behind a session. */
export function App() {
  const { session, loading } = useAuth();
  return (
    <>
      <PreferencesSync />
      {session ? <IdleSignOut /> : null}
      {session ? <LeaveGuard /> : null}
      <LocalServerGate />
      <Routes>
        <Route
          path="/login"
          element={loading ? <BootLine /> : session ? <Navigate to="/" replace /> : <LoginPage />}
        />
        <Route
          path="/*"
          element={
            <RequireSession>
              <ScreenErrorBoundary>
                <SignedInArea />
              </ScreenErrorBoundary>
            </RequireSession>
          }
        />
      </Routes>
    </>
  );
}

/** The provider stack around the application, outermost first. */
export function AppRoot({ client }: { client?: QueryClient }) {
  return (
    <AppProviders client={client}>
      <HashRouter>
        <AuthProvider>
          <App />
        </AuthProvider>
      </HashRouter>
    </AppProviders>
  );
}
