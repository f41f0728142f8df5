// Which console modules a platform staff member may open. The page only decides what to show:
// the server checks every /admin request against the staff member's role itself.

/** Abilities granted only through "*", never by name or by their group's wildcard. */
export const SENSITIVE_ABILITIES: readonly string[] = [
  'companies.settings',
  'support-sessions.manage',
  'env.view',
  'env.manage',
  'system-update.manage',
  'companies.impersonate',
  'companies.deletion',
  'super-admins.manage',
  'super-admins.view',
  'deletion-requests.manage',
  'settings.manage',
];

/** The ability that opens each console module; a key not listed needs dashboard.view. */
export const MODULE_ABILITY: Readonly<Record<string, string>> = {
  'sa-dashboard': 'dashboard.view',
  'sa-companies': 'companies.view',
  'sa-company': 'companies.view',
  'sa-tickets': 'tickets.view',
  'sa-announcements': 'announcements.view',
  'sa-users': 'users.view',
  'sa-staff': 'super-admins.view',
  'sa-deletions': 'deletion-requests.view',
  'sa-backups': 'backups.view',
  'sa-health': 'health.view',
  'sa-logs': 'audit-logs.view',
  'sa-system-update': 'system-update.view',
  'sa-cloud': 'cloud-backups.view',
  'sa-catalog': 'catalog.view',
  'sa-env': 'env.view',
  'sa-support-uploads': 'support-uploads.view',
  'sa-support-sessions': 'support-sessions.view',
  'sa-settings': 'settings.view',
};

export type Abilities = readonly string[] | null | undefined;

/**
 * The ability rule: a missing list counts as ["*"]; "*" grants everything; a sensitive ability
 * needs "*"; otherwise the ability itself or its group followed by ".*".
 */
export function hasAbility(abilities: Abilities, ability: string): boolean {
  const list = abilities ?? ['*'];
  if (list.includes('*')) return true;
  if (SENSITIVE_ABILITIES.includes(ability)) return false;
  const dot = ability.indexOf('.');
  const group = dot < 0 ? ability : ability.slice(0, dot);
  return list.includes(ability) || list.includes(`${group}.*`);
}

/** The ability a console module needs. */
export function moduleAbility(key: string): string {
  return MODULE_ABILITY[key] ?? 'dashboard.view';
}

/** The workspace's open test for a staff member's abilities. */
export function canOpenFor(abilities: Abilities): (module: { key: string }) => boolean {
  return (module) => hasAbility(abilities, moduleAbility(module.key));
}

/** A stable text for a list of abilities, so the open test is rebuilt only when its content changes. */
export function abilitiesKey(abilities: Abilities): string {
  return abilities == null ? '' : JSON.stringify(['list', ...abilities]);
}
