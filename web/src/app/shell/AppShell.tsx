import { useQueryClient } from '@tanstack/react-query';
import { ArrowLeft, Layers, Menu as MenuIcon, Moon, PanelLeft, Pill, Search, Sun, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { isNativeApp, useIsMobile } from '../../core/http';
import { Sidebar } from '../../core/modules';
import { useAuth } from '../../core/session';
import {
  MenuActionProvider,
  SIDEBAR_KEY,
  runMenuNode,
  useCompat,
  useMenuTree,
  type MenuNode,
  type ProfileMenuAction,
} from '../../core/shell';
import { storageGet, storageSet } from '../../core/storage';
import {
  TabStrip,
  WorkspaceChromeContext,
  WorkspaceView,
  setWindowLayout,
  useWorkspace,
  type WorkspaceChrome,
} from '../../core/workspace';
import { Kbd, Loading, ShortcutScope, formatKey, useKeyFor, useShortcut, useShortcutApi, useTheme } from '../../kit';
import { HeaderMenuBar } from './HeaderMenuBar';
import { ImpersonationBanner } from './ImpersonationBanner';
import { SideMenuTree } from './SideMenuTree';
import { ShellKeys } from './shell-keys';
import { UserMenu } from './UserMenu';
import './shell.css';

export const MOBILE_BACK_TEXT = 'This screen has unsaved changes. Close it and discard them?';

/** Places later parts of the shell fill in (help, calculator, palette, chips, banners). */
export interface ShellSlots {
  /** Opens the help dialog; without it the sidebar shows no Help button. */
  onHelp?: () => void;
  /** Opens the search palette. */
  onSearch?: () => void;
  /** Opens the calculator (also on the window event "qv:calculator"). */
  onCalculator?: () => void;
  /** Opens the sales return without bill; false when not handled. */
  returnNoBill?: () => boolean;
  connectionChip?: ReactNode;
  outboxChip?: ReactNode;
  bell?: ReactNode;
  banners?: ReactNode;
  updateBanners?: ReactNode;
  toolbar?: ReactNode;
  /** Page-wide dialogs: help, calculator, palette, experience prompt. */
  dialogs?: ReactNode;
  /** Runs while the shell is mounted (the outbox syncer); returns its stop. */
  start?: () => () => void;
}

const TOP_MENU: readonly { label: string; module: string; params?: Record<string, unknown>; lit: string[]; key?: string }[] = [
  { label: 'Home', module: 'dashboard', lit: ['dashboard'] },
  { label: 'Sales', module: 'sales-entry', lit: ['sales-entry', 'sales-history'] },
  { label: 'Purchase', module: 'purchase-entry', lit: ['purchase-entry', 'purchase-history', 'purchase-orders'] },
  { label: 'New Item', module: 'items', params: { mode: 'new' }, lit: ['items'], key: 'newMaster' },
  { label: 'Ledger', module: 'ledger', lit: ['ledger'], key: 'ledger' },
  { label: 'Reports', module: 'reports', lit: ['reports'] },
  { label: 'Settings', module: 'settings', lit: ['settings', 'keyboard', 'appearance'] },
];

const BOTTOM_BAR: readonly { label: string; module: string; lit: string[] }[] = [
  { label: 'Home', module: 'dashboard', lit: ['dashboard'] },
  { label: 'Sales', module: 'sales-entry', lit: ['sales-entry', 'sales-history'] },
  { label: 'Stock', module: 'stock', lit: ['stock', 'batches', 'expiry'] },
  { label: 'Reports', module: 'reports', lit: ['reports', 'samarth-reports'] },
];

function useActiveKey(): string | null {
  const { tabs, activeId } = useWorkspace();
  return tabs.find((t) => t.id === activeId)?.key ?? null;
}

function TopMenuEntry({ entry, active }: { entry: (typeof TOP_MENU)[number]; active: string | null }) {
  const { open } = useWorkspace();
  const key = useKeyFor(entry.key ?? '');
  const label = entry.key && key && !isNativeApp() ? `${entry.label} (${formatKey(key)})` : entry.label;
  return (
    <button
      type="button"
      className={active && entry.lit.includes(active) ? 'top-link top-link-active' : 'top-link'}
      onClick={() => open(entry.module, entry.params)}
    >
      {label}
    </button>
  );
}

function TopMenu() {
  const { modules, canOpen } = useWorkspace();
  const active = useActiveKey();
  const shown = TOP_MENU.filter((e) => modules[e.module] && canOpen(modules[e.module]!));
  return (
    <nav className="top-menu" aria-label="Top menu">
      {shown.map((entry) => (
        <TopMenuEntry key={entry.label} entry={entry} active={active} />
      ))}
    </nav>
  );
}

function ProfileAction({ action }: { action: ProfileMenuAction }) {
  const { modules, canOpen, open } = useWorkspace();
  useShortcut(action.id, () => {
    const module = modules[action.module];
    if (!module || !canOpen(module)) return false;
    open(action.module, action.params);
    return true;
  });
  return null;
}

function MenuStyleSwitch() {
  const { menuStyle, setMenuStyle } = useCompat();
  return (
    <button
      type="button"
      className="btn btn-sm btn-ghost menu-style-switch"
      title="Switch between the easy everyday menu and the full menu"
      onClick={() => setMenuStyle(menuStyle === 'easy' ? 'full' : 'easy')}
    >
      {menuStyle === 'easy' ? 'Show full menu' : 'Easy menu'}
    </button>
  );
}

function ThemeButton() {
  const { theme, toggle } = useTheme();
  return (
    <button
      type="button"
      className="btn btn-sm btn-ghost"
      aria-label="Toggle theme"
      title={theme === 'dark' ? 'Light mode' : 'Dark mode'}
      onClick={toggle}
    >
      {theme === 'dark' ? <Sun size={16} aria-hidden="true" /> : <Moon size={16} aria-hidden="true" />}
    </button>
  );
}

function OpenScreensMenu() {
  const { tabs, activeId, activate, close, modules, dirtyIds } = useWorkspace();
  const [shown, setShown] = useState(false);
  if (tabs.length < 2) return null;
  return (
    <div className="open-screens">
      <button
        type="button"
        className="btn btn-sm btn-ghost"
        aria-label={`Open screens (${tabs.length})`}
        aria-expanded={shown}
        onClick={() => setShown((s) => !s)}
      >
        <Layers size={16} aria-hidden="true" />
        <span className="badge">{tabs.length}</span>
      </button>
      {shown ? (
        <div className="menu-pop menu-pop-right" role="menu" aria-label="Open screens">
          {tabs.map((tab) => {
            const Icon = modules[tab.key]?.icon;
            return (
              <div key={tab.id} className={tab.id === activeId ? 'menu-row menu-row-current' : 'menu-row'}>
                <button
                  type="button"
                  role="menuitem"
                  className="grow"
                  onClick={() => {
                    activate(tab.id);
                    setShown(false);
                  }}
                >
                  {Icon ? <Icon size={14} aria-hidden="true" /> : null} {tab.title}
                  {dirtyIds.includes(tab.id) ? ' ●' : ''}
                </button>
                <button type="button" className="btn btn-sm btn-ghost" aria-label={`Close ${tab.title}`} onClick={() => close(tab.id)}>
                  <X size={12} aria-hidden="true" />
                </button>
              </div>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}

function MobileHeader({ onMenu, slots }: { onMenu: () => void; slots: ShellSlots }) {
  const { tabs, activeId, close, open, isDirty } = useWorkspace();
  const activeTab = tabs.find((t) => t.id === activeId);
  const home = !activeTab || activeTab.key === 'dashboard';
  const back = () => {
    if (!activeTab) return;
    if (isDirty(activeTab.id) && !window.confirm(MOBILE_BACK_TEXT)) return;
    close(activeTab.id, true);
    open('dashboard');
  };
  return (
    <header className="mobile-header">
      {home ? (
        <button type="button" className="mobile-brand" aria-label="Open menu" onClick={onMenu}>
          <Pill size={22} aria-hidden="true" /> <b>Quillmere</b>
        </button>
      ) : (
        <>
          <button type="button" className="btn btn-sm btn-ghost" aria-label="Back" onClick={back}>
            <ArrowLeft size={18} aria-hidden="true" />
          </button>
          <h1 className="mobile-title">{activeTab.title}</h1>
        </>
      )}
      <span className="grow" />
      {slots.connectionChip}
      {slots.outboxChip}
      <button type="button" className="btn btn-sm btn-ghost" aria-label="Search" onClick={() => slots.onSearch?.()}>
        <Search size={16} aria-hidden="true" />
      </button>
      <OpenScreensMenu />
      {home ? slots.bell : null}
      <UserMenu compact />
    </header>
  );
}

function BottomBar({ drawer, onMore }: { drawer: boolean; onMore: () => void }) {
  const { modules, canOpen, open } = useWorkspace();
  const active = useActiveKey();
  return (
    <nav className="bottom-bar" aria-label="Quick">
      {BOTTOM_BAR.filter((e) => modules[e.module] && canOpen(modules[e.module]!)).map((entry) => (
        <button
          key={entry.label}
          type="button"
          className={!drawer && active && entry.lit.includes(active) ? 'bottom-link bottom-link-active' : 'bottom-link'}
          onClick={() => open(entry.module)}
        >
          {entry.label}
        </button>
      ))}
      <button type="button" className={drawer ? 'bottom-link bottom-link-active' : 'bottom-link'} onClick={onMore}>
        <MenuIcon size={16} aria-hidden="true" /> More
      </button>
    </nav>
  );
}

/** The signed-in shop page around the workspace. Mount inside `ShopWorkspace`. */
export function AppShell({ slots = {} }: { slots?: ShellSlots }) {
  const mobile = useIsMobile();
  const workspace = useWorkspace();
  const { activeId, modules, open } = workspace;
  const { logout } = useAuth();
  const queryClient = useQueryClient();
  const shortcuts = useShortcutApi();
  const [collapsed, setCollapsed] = useState(() => storageGet(SIDEBAR_KEY) === '1');
  // The drawer belongs to the tab that was active when it opened.
  const [drawerFor, setDrawerFor] = useState<string | null | undefined>(undefined);
  const drawer = drawerFor !== undefined && drawerFor === activeId;

  useEffect(() => storageSet(SIDEBAR_KEY, collapsed ? '1' : '0'), [collapsed]);
  const start = slots.start;
  useEffect(() => (start ? start() : undefined), [start]);
  const onCalculator = slots.onCalculator;
  useEffect(() => {
    if (!onCalculator) return;
    window.addEventListener('qv:calculator', onCalculator);
    return () => window.removeEventListener('qv:calculator', onCalculator);
  }, [onCalculator]);

  const toggleDrawer = useCallback(() => setDrawerFor((d) => (d !== undefined && d === activeId ? undefined : activeId)), [activeId]);
  const closeDrawer = useCallback(() => setDrawerFor(undefined), []);

  const trigger = shortcuts.trigger;
  const runNode = useCallback(
    (node: MenuNode) =>
      runMenuNode(node, {
        trigger: (action) => void trigger(action),
        refresh: () => void queryClient.invalidateQueries(),
        calculator: () => window.dispatchEvent(new Event('qv:calculator')),
        quit: () => void logout(),
        setLayout: setWindowLayout,
        open,
        modules,
      }),
    [trigger, queryClient, logout, open, modules],
  );

  const setActiveScope = shortcuts.setActiveScope;
  const chrome = useMemo<WorkspaceChrome>(
    () => ({ Scope: ShortcutScope, setActiveScope, loading: <Loading />, searchKey: <Kbd k="Ctrl+K" /> }),
    [setActiveScope],
  );
  const compat = useCompat();
  const headerTree = useMenuTree('header');
  const sideTree = useMenuTree('side');
  const easy = compat.menuStyle === 'easy' && sideTree.length > 0;

  const className = mobile ? 'shell shell-mobile' : collapsed ? 'shell sidebar-collapsed' : 'shell';
  return (
    <MenuActionProvider value={runNode}>
      <WorkspaceChromeContext.Provider value={chrome}>
        <div className={className}>
          <ShellKeys
            returnNoBill={slots.returnNoBill}
            onHelp={slots.onHelp}
            onCalculator={slots.onCalculator}
            onSearch={slots.onSearch}
          />
          {compat.menuActions.map((action) => (
            <ProfileAction key={action.id} action={action} />
          ))}
          {mobile && drawer ? <div className="drawer-backdrop" onClick={closeDrawer} aria-hidden="true" /> : null}
          {!mobile || drawer ? (
            <Sidebar
              collapsed={!mobile && collapsed}
              onHelp={mobile ? undefined : slots.onHelp}
              drawer={mobile && drawer}
              onClose={mobile ? closeDrawer : undefined}
              custom={easy && (mobile || !collapsed) ? <SideMenuTree tree={sideTree} /> : undefined}
              footer={mobile || !collapsed ? <MenuStyleSwitch /> : undefined}
            />
          ) : null}
          <div className="shell-main">
            {mobile ? (
              <MobileHeader onMenu={toggleDrawer} slots={slots} />
            ) : (
              <header className="top-bar">
                <button
                  type="button"
                  className="btn btn-sm btn-ghost"
                  aria-label="Toggle sidebar"
                  onClick={() => setCollapsed((c) => !c)}
                >
                  <PanelLeft size={16} aria-hidden="true" />
                </button>
                {/* The header menu bar takes the free width itself, to fit as many entries as it can. */}
                {headerTree.length > 0 ? (
                  <HeaderMenuBar tree={headerTree} />
                ) : (
                  <>
                    <TopMenu />
                    <span className="grow" />
                  </>
                )}
                {slots.connectionChip}
                {slots.outboxChip}
                {slots.bell}
                <ThemeButton />
                <UserMenu />
              </header>
            )}
            <div className="banner-strip">
              <ImpersonationBanner />
              {slots.banners}
            </div>
            {slots.updateBanners}
            {mobile ? null : slots.toolbar}
            {mobile ? null : <TabStrip />}
            <WorkspaceView />
            {mobile ? <BottomBar drawer={drawer} onMore={toggleDrawer} /> : null}
          </div>
          {slots.dialogs}
        </div>
      </WorkspaceChromeContext.Provider>
    </MenuActionProvider>
  );
}
