import { useEffect, useMemo, useState } from 'react';
import { useIsMobile } from '../../core/http';
import { Sidebar } from '../../core/modules';
import { storageGet, storageSet } from '../../core/storage';
import { TabStrip, WorkspaceChromeContext, WorkspaceView, useWorkspace, type WorkspaceChrome } from '../../core/workspace';
import { Kbd, Loading, ShortcutScope, useShortcutApi } from '../../kit';
import { CONSOLE_NAV, CONSOLE_QUICK_TABS, SA_NAV_KEY, SA_SIDEBAR_KEY } from '../registry';
import { ConsoleToolbar } from './ConsoleToolbar';
import { ConsoleTopBar } from './ConsoleTopBar';

/** Sidebar, top bar, toolbar, tab strip and the open screens; a drawer in the mobile layout. */
export function ConsoleLayout() {
  const mobile = useIsMobile();
  const { activeId } = useWorkspace();
  const [collapsed, setCollapsed] = useState(() => storageGet(SA_SIDEBAR_KEY) === '1');
  // The drawer stays open while the tab that was active when it opened is still active.
  const [drawerTab, setDrawerTab] = useState<string | null | undefined>(undefined);
  const drawer = mobile && drawerTab !== undefined && drawerTab === activeId;
  useEffect(() => storageSet(SA_SIDEBAR_KEY, collapsed ? '1' : '0'), [collapsed]);
  const closeDrawer = () => setDrawerTab(undefined);
  const toggle = () => {
    if (mobile) setDrawerTab(drawer ? undefined : activeId);
    else setCollapsed((c) => !c);
  };
  const { setActiveScope } = useShortcutApi();
  const chrome = useMemo<WorkspaceChrome>(
    () => ({ Scope: ShortcutScope, setActiveScope, loading: <Loading />, searchKey: <Kbd k="Ctrl+K" /> }),
    [setActiveScope],
  );
  const className = `shell sa-shell${mobile ? ' shell-mobile' : collapsed ? ' sidebar-collapsed' : ''}`;
  return (
    <WorkspaceChromeContext.Provider value={chrome}>
      <div className={className}>
        {drawer ? <div className="m-backdrop drawer-backdrop" onClick={closeDrawer} aria-hidden="true" /> : null}
        {!mobile || drawer ? (
          <Sidebar
            nav={CONSOLE_NAV}
            brand="QV Super Admin"
            storageKey={SA_NAV_KEY}
            collapsed={!mobile && collapsed}
            drawer={drawer}
            onClose={mobile ? closeDrawer : undefined}
          />
        ) : null}
        <div className="shell-main">
          <ConsoleTopBar onToggle={toggle} />
          {mobile ? null : <ConsoleToolbar />}
          <TabStrip quick={CONSOLE_QUICK_TABS} />
          <WorkspaceView />
        </div>
      </div>
    </WorkspaceChromeContext.Provider>
  );
}
