import type { QueryClient } from '@tanstack/react-query';
import { Navigate, HashRouter, Route, Routes } from 'react-router-dom';
import { AuthProvider, IdleSignOut, useAuth } from '../core/session';
import { AppProviders } from './AppProviders';
import { PreferencesSync } from './PreferencesSync';
import { LeaveGuard } from './LeaveGuard';
import { BootLine, RequireSession, SignedInRoot } from './SignedInRoot';
import { LoginPage } from './signin/LoginPage';
import { LocalServerGate } from './connection';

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
              <SignedInRoot />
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
