// Test set-up: a screen rendered in the first tab of its module inside a real workspace, so
// that what it opens, its tab title and its keys behave as on the page.
import { useEffect, type ReactNode } from 'react';
import { MODULE_INFO, type ModuleInfo } from '../src/core/modules';
import { TabContext, WorkspaceProvider, useWorkspace, type TabParams } from '../src/core/workspace';
import { ShortcutScope, useShortcutApi } from '../src/kit/keyboard/ShortcutProvider';
import { Signed } from './signed-in';

const MODULES: Record<string, ModuleInfo> = Object.fromEntries(MODULE_INFO.map((m) => [m.key, m]));

function FirstTab({ module, params, children }: { module: string; params: TabParams; children?: ReactNode }) {
  const { tabs } = useWorkspace();
  const { setActiveScope } = useShortcutApi();
  const tab = tabs.find((t) => t.key === module);
  const id = tab?.id;
  useEffect(() => {
    if (id) setActiveScope(id);
  }, [id, setActiveScope]);
  if (!tab) return null;
  return (
    <>
      <output data-testid="title">{tab.title}</output>
      <output data-testid="tabs">{JSON.stringify(tabs.filter((t) => t !== tab).map((t) => [t.key, t.params]))}</output>
      <TabContext.Provider value={{ tabId: tab.id, moduleKey: tab.key, params: { ...tab.params, ...params }, nonce: tab.nonce + 1, active: true }}>
        <ShortcutScope id={tab.id}>{children}</ShortcutScope>
      </TabContext.Provider>
    </>
  );
}

/** The screen signed in with the rights, in a tab of `module` opened with `params`. */
export function InWorkspace({
  module,
  permissions,
  params = {},
  children,
}: {
  module: string;
  permissions: string[];
  params?: TabParams;
  children?: ReactNode;
}) {
  return (
    <Signed permissions={permissions}>
      <WorkspaceProvider modules={MODULES} canOpen={() => true} initial={module} storageKey="qv.test.tabs">
        <FirstTab module={module} params={params}>
          {children}
        </FirstTab>
      </WorkspaceProvider>
    </Signed>
  );
}

/** The other tabs opened so far, as [module key, params] pairs. */
export function openedTabs(text: string | null): Array<[string, Record<string, unknown>]> {
  return JSON.parse(text ?? '[]') as Array<[string, Record<string, unknown>]>;
}
