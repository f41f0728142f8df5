import {
  Activity,
  Building2,
  CloudDownload,
  Cloud,
  DatabaseBackup,
  FileClock,
  LayoutDashboard,
  Library,
  LifeBuoy,
  Megaphone,
  Settings,
  ShieldCheck,
  Trash2,
  UserCheck,
  UserCog,
  Users,
  Wrench,
  type LucideIcon,
} from 'lucide-react';
import { lazy, type ComponentType } from 'react';
import type { ModuleDescriptor, NavGroup } from '../core/modules';

export const SA_SIDEBAR_KEY = 'qv.sa.sidebar';
export const SA_NAV_KEY = 'qv.sa.nav';
export const SA_TABS_KEY = 'qv.sa.tabs';

const SCREENS: Readonly<Record<string, ComponentType>> = {
  'sa-companies': lazy(() => import('./companies/Companies')),
  'sa-tickets': lazy(() => import('./support/Tickets')),
  'sa-support-uploads': lazy(() => import('./support/SupportUploads')),
  'sa-deletions': lazy(() => import('./deletions/Deletions')),
  'sa-company': lazy(() => import('./companies/CompanyDetail')),
  'sa-support-sessions': lazy(() => import('./support/SupportSessions')),
  'sa-users': lazy(() => import('./users/ConsoleUsers')),
  'sa-staff': lazy(() => import('./users/Staff')),
  'sa-catalog': lazy(() => import('./catalog/Catalog')),
  'sa-health': lazy(() => import('./ops/Health')),
  'sa-env': lazy(() => import('./ops/Environment')),
  'sa-system-update': lazy(() => import('./ops/SystemUpdate')),
  'sa-logs': lazy(() => import('./ops/logs/Logs')),
  'sa-announcements': lazy(() => import('./platform/Announcements')),
  'sa-dashboard': lazy(() => import('./platform/PlatformDashboard')),
  'sa-settings': lazy(() => import('./platform/PlatformSettings')),
  'sa-backups': lazy(() => import('./backups/Backups')),
  'sa-cloud': lazy(() => import('./backups/CloudBackups')),
};

const INFO: readonly [key: string, title: string, icon: LucideIcon, multi?: boolean][] = [
  ['sa-dashboard', 'Dashboard', LayoutDashboard],
  ['sa-companies', 'Companies', Building2],
  ['sa-company', 'Company', Building2, true],
  ['sa-tickets', 'Support Tickets', LifeBuoy],
  ['sa-announcements', 'Announcements', Megaphone],
  ['sa-users', 'Users', Users],
  ['sa-staff', 'Platform Staff & Roles', UserCog],
  ['sa-deletions', 'Deletion Requests', Trash2],
  ['sa-backups', 'Backups', DatabaseBackup],
  ['sa-health', 'System Health', Activity],
  ['sa-logs', 'Logs', FileClock],
  ['sa-system-update', 'System Update', CloudDownload],
  ['sa-cloud', 'Cloud Backups', DatabaseBackup],
  ['sa-catalog', 'Master Catalogue', Library],
  ['sa-env', 'Server Environment', Wrench],
  ['sa-support-uploads', 'Support Data', DatabaseBackup],
  ['sa-support-sessions', 'Support Sessions', UserCheck],
  ['sa-settings', 'Platform Settings', Settings],
];

/** Every console key has its screen; a key added without one fails as soon as the registry loads. */
function screenOf(key: string): ComponentType {
  const screen = SCREENS[key];
  if (!screen) throw new Error(`The console module "${key}" has no screen.`);
  return screen;
}

/** The console's module registry; access is decided by the ability rule, not a permission. */
export const CONSOLE_MODULES: readonly ModuleDescriptor[] = INFO.map(([key, title, icon, multi]) => ({
  key,
  title,
  icon,
  multi: !!multi,
  component: screenOf(key),
}));

export const CONSOLE_MODULES_BY_KEY: Readonly<Record<string, ModuleDescriptor>> = Object.fromEntries(
  CONSOLE_MODULES.map((m) => [m.key, m]),
);

export const CONSOLE_NAV: readonly NavGroup[] = [
  { label: 'Dashboard', icon: LayoutDashboard, items: ['sa-dashboard'] },
  { label: 'Companies', icon: Building2, items: ['sa-companies', 'sa-catalog'] },
  { label: 'Cloud', icon: Cloud, items: ['sa-cloud'] },
  { label: 'Support', icon: LifeBuoy, items: ['sa-tickets', 'sa-support-sessions', 'sa-support-uploads', 'sa-announcements'] },
  { label: 'Users', icon: Users, items: ['sa-users', 'sa-staff'] },
  {
    label: 'Operations',
    icon: Wrench,
    items: ['sa-deletions', 'sa-backups', 'sa-health', 'sa-logs', 'sa-system-update', 'sa-env'],
  },
  { label: 'Settings', icon: ShieldCheck, items: ['sa-settings'] },
];

export interface TopMenuEntry {
  label: string;
  key: string;
  match?: readonly string[];
}

export const CONSOLE_TOP_MENU: readonly TopMenuEntry[] = [
  { label: 'Dashboard', key: 'sa-dashboard' },
  { label: 'Companies', key: 'sa-companies', match: ['sa-company'] },
  { label: 'Tickets', key: 'sa-tickets' },
  { label: 'Health', key: 'sa-health' },
  { label: 'Settings', key: 'sa-settings' },
];

export const CONSOLE_QUICK_TABS: readonly string[] = ['sa-dashboard', 'sa-companies', 'sa-tickets', 'sa-health'];
