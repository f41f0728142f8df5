// Test set-up: the page's providers with a signed-in session of the given rights.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useEffect, useState, type ReactNode } from 'react';
import { AuthProvider, useAuth, type Session } from '../src/core/session';
import { TabContext, type TabContextValue } from '../src/core/workspace';
import { KitProviders } from '../src/kit/KitProviders';
import { ShortcutScope, useShortcutApi } from '../src/kit/keyboard/ShortcutProvider';

function WithSession({
  permissions,
  settings = {},
  children,
}: {
  permissions: string[];
  settings?: Record<string, unknown>;
  children?: ReactNode;
}) {
  const { session, setSession } = useAuth();
  useEffect(() => {
    setSession({
      user: { id: 7, name: 'Asha Rao', email: 'asha@example.com', is_super_admin: false, preferences: {} },
      company: { id: 1, name: 'Demo Pharmacy', settings },
      branch: { id: 3, name: 'Main' },
      branches: [{ id: 3, name: 'Main' }],
      permissions,
    } as unknown as Session);
    // The rights are read once, as a sign-in would.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setSession]);
  return session ? <>{children}</> : null;
}

/** The providers of the page around `children`, signed in with the given rights (and company settings). */
export function Signed({
  permissions,
  settings,
  children,
}: {
  permissions: string[];
  settings?: Record<string, unknown>;
  children?: ReactNode;
}) {
  const [client] = useState(
    () => new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } }),
  );
  return (
    <QueryClientProvider client={client}>
      <KitProviders>
        <AuthProvider>
          <WithSession permissions={permissions} settings={settings}>
            {children}
          </WithSession>
        </AuthProvider>
      </KitProviders>
    </QueryClientProvider>
  );
}

function ActiveScope({ id }: { id: string }) {
  const { setActiveScope } = useShortcutApi();
  useEffect(() => setActiveScope(id), [id, setActiveScope]);
  return null;
}

/** A screen signed in with the given rights inside the active tab `t1` (its keys reach it). */
export function InTab({
  permissions,
  settings,
  tab,
  children,
}: {
  permissions: string[];
  settings?: Record<string, unknown>;
  tab?: Partial<TabContextValue>;
  children?: ReactNode;
}) {
  const context: TabContextValue = { tabId: 't1', moduleKey: 'screen', params: {}, nonce: 1, active: true, ...tab };
  return (
    <Signed permissions={permissions} settings={settings}>
      <ActiveScope id={context.tabId} />
      <TabContext.Provider value={context}>
        <ShortcutScope id={context.tabId}>{children}</ShortcutScope>
      </TabContext.Provider>
    </Signed>
  );
}
