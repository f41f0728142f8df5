import { lazy, Suspense, useCallback, useRef, type ReactNode } from 'react';
import { Navigate } from 'react-router-dom';
import { startOutboxSync, type OutboxScope } from '../core/outbox';
import { useAuth } from '../core/session';
import type { Session } from '../core/session';
import { Loading } from '../kit';
import { ShopWorkspace } from './shell/ShopWorkspace';
import { SyncIndicator } from './outbox/SyncIndicator';
import { UpdateBanners } from './update/UpdateBanners';
import { TwoFactorGate } from './signin/TwoFactorGate';
import { ConnectionChip } from './connection';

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

/** The shop and branch that offline bills of this session belong to. */
export function outboxScope(session: Session | null | undefined): OutboxScope | null {
  if (!session?.company) return null;
  return { company_id: session.company.id, branch_id: session.branch?.id ?? null, user_id: session.user.id };
}

export function SignedInRoot() {
  const { session, isPlatformAdmin } = useAuth();
  // The syncer reads the session afresh before every batch, so a branch switch stops a run.
  const current = useRef(session);
  current.current = session;
  const startSync = useCallback(() => startOutboxSync(() => outboxScope(current.current)), []);
  if (session?.security?.must_setup_two_factor) return <TwoFactorGate />;
  if (isPlatformAdmin) {
    return (
      <Suspense fallback={<BootLine label="Loading Super Admin…" />}>
        <ConsoleRoot />
      </Suspense>
    );
  }
  return (
    <ShopWorkspace
      slots={{
        updateBanners: <UpdateBanners />,
        connectionChip: <ConnectionChip />,
        outboxChip: <SyncIndicator />,
        start: startSync,
      }}
    />
  );
}
