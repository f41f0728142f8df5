import { LogOut } from 'lucide-react';
import { lazy, Suspense, type ReactNode } from 'react';
import { Navigate } from 'react-router-dom';
import { useAuth } from '../core/session';
import { Loading } from '../kit';
import { TwoFactorGate } from './signin/TwoFactorGate';

const ConsoleRoot = lazy(() => import('./ConsoleRoot'));

/** A centred loading line. */
export function BootLine({ label }: { label?: string }) {
  return (
    <div className="boot">
      <Loading label={label} />
    </div>
  );
}

/** While the session loads, a loading line; signed in, the children; else the sign-in page. */
export function RequireSession({ children }: { children?: ReactNode }) {
  const { session, loading } = useAuth();
  if (loading) return <BootLine label="Starting Quillmere…" />;
  if (!session) return <Navigate to="/login" replace />;
  return <>{children}</>;
}

/** The shop's frame until the workspace shell takes its place: who, where, and sign-out. */
function ShopFrame() {
  const { session, logout } = useAuth();
  return (
    <div className="shop-frame">
      <header className="shop-frame-bar">
        <b>{session?.company?.name ?? 'Quillmere'}</b>
        <span className="grow" />
        <span className="shop-frame-user">{session?.user?.name}</span>
        {session?.branch ? <span className="muted">{session.branch.name}</span> : null}
        <button type="button" className="btn btn-sm" onClick={() => void logout()}>
          <LogOut size={14} aria-hidden="true" /> Logout
        </button>
      </header>
    </div>
  );
}

export function SignedInRoot() {
  const { session, isPlatformAdmin } = useAuth();
  if (session?.security?.must_setup_two_factor) return <TwoFactorGate />;
  if (isPlatformAdmin) {
    return (
      <Suspense fallback={<BootLine label="Loading Super Admin…" />}>
        <ConsoleRoot />
      </Suspense>
    );
  }
  return <ShopFrame />;
}
