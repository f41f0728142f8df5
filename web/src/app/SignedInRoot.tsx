import { lazy, Suspense, type ReactNode } from 'react';
import { Navigate } from 'react-router-dom';
import { useAuth } from '../core/session';
import { Loading } from '../kit';
import { ShopWorkspace } from './shell/ShopWorkspace';
import { UpdateBanners } from './update/UpdateBanners';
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
  return <ShopWorkspace slots={{ updateBanners: <UpdateBanners /> }} />;
}
