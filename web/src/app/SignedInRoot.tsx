// Everything behind a session: the shop's shell with its workspace, the offline outbox and
// the module registry, or the vendor console. Loaded after sign-in, never by the sign-in page.
import { lazy, Suspense, useCallback, useRef } from 'react';
import { startOutboxSync, type OutboxScope } from '../core/outbox';
import { useAuth } from '../core/session';
import { CompatProvider, ExperiencePrompt } from '../kit/compat';
import type { Session } from '../core/session';
import { ShopWorkspace } from './shell/ShopWorkspace';
import { useShellWidgets } from './shell/widgets/ShellWidgets';
import { SyncIndicator } from './outbox/SyncIndicator';
import { UpdateBanners } from './update/UpdateBanners';
import { TwoFactorGate } from './signin/TwoFactorGate';
import { ConnectionChip } from './connection';
import { BootLine } from './RequireSession';

const ConsoleRoot = lazy(() => import('./ConsoleRoot'));

/** The shop and branch that offline bills of this session belong to. */
export function outboxScope(session: Session | null | undefined): OutboxScope | null {
  if (!session?.company) return null;
  return { company_id: session.company.id, branch_id: session.branch?.id ?? null, user_id: session.user.id };
}

export default function SignedInRoot() {
  const { session, isPlatformAdmin } = useAuth();
  // The syncer reads the session afresh before every batch, so a branch switch stops a run.
  const current = useRef(session);
  current.current = session;
  const startSync = useCallback(() => startOutboxSync(() => outboxScope(current.current)), []);
  const widgets = useShellWidgets();
  if (session?.security?.must_setup_two_factor) return <TwoFactorGate />;
  if (isPlatformAdmin) {
    return (
      <Suspense fallback={<BootLine label="Loading Super Admin…" />}>
        <ConsoleRoot />
      </Suspense>
    );
  }
  return (
    <CompatProvider>
      <ShopWorkspace
        slots={{
          ...widgets,
          updateBanners: <UpdateBanners />,
          connectionChip: <ConnectionChip />,
          outboxChip: <SyncIndicator />,
          dialogs: (
            <>
              {widgets.dialogs}
              <ExperiencePrompt />
            </>
          ),
          start: startSync,
        }}
      />
    </CompatProvider>
  );
}
