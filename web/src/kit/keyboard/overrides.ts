// Applies the keyboard overrides of the company, the device and the user whenever the
// profile, the company or the signed-in user changes. A late answer for a context that is no
// longer current is dropped.
import { apiClient } from '../../core/http';
import { NATIVE_PROFILE, profileDefaultKeys, type BindingMap } from './catalogue';

export interface ShortcutPreferences {
  shortcuts?: Record<string, string> | null;
  shortcut_profiles?: Record<string, Record<string, string> | null> | null;
}

export interface ShortcutContext {
  profile: string;
  /** null for a session without a company (the maker's console). */
  companyId: string | number | null;
  userId: string | number | null;
  preferences?: ShortcutPreferences | null;
}

interface EngineSide {
  setProfile: (profile: string, defaults: BindingMap) => void;
  setBindings: (map: BindingMap) => void;
  defaults: BindingMap;
}

export type CompanyOverridesFetcher = (profile: string) => Promise<Record<string, string | null>>;

/** GET /compatibility/shortcuts/{profile}: the company's overrides (null = unbound). */
export const fetchCompanyOverrides: CompanyOverridesFetcher = async (profile) => {
  const response = await apiClient.get<{ data?: { overrides?: Record<string, string | null> | null } }>(
    `/compatibility/shortcuts/${encodeURIComponent(profile)}`,
  );
  return response.data?.data?.overrides ?? {};
};

function nonEmpty(map: Record<string, string> | null | undefined): map is Record<string, string> {
  return !!map && typeof map === 'object' && Object.keys(map).length > 0;
}

function userMap(ctx: ShortcutContext): Record<string, string> | null {
  const prefs = ctx.preferences;
  const map = ctx.profile === NATIVE_PROFILE ? prefs?.shortcuts : prefs?.shortcut_profiles?.[ctx.profile];
  return nonEmpty(map) ? map : null;
}

export type OverrideOutcome = 'applied' | 'dropped' | 'unchanged';

/**
 * Makes the loader of one shortcut provider. Each call starts from the profile's default
 * keys, overlays the company's overrides from the server, switches the engine to them and
 * finally applies the user's own map; a call overtaken by a newer one changes nothing.
 */
export function createShortcutOverrideLoader(
  getEngine: () => EngineSide,
  fetchOverrides: CompanyOverridesFetcher = fetchCompanyOverrides,
) {
  let generation = 0;
  let consoleUserApplied: string | number | null | undefined;

  return async function load(ctx: ShortcutContext): Promise<OverrideOutcome> {
    const mine = ++generation;
    if (ctx.companyId === null || ctx.companyId === undefined) {
      // No company: stay on the native profile; apply the user's map once per user.
      if (consoleUserApplied === ctx.userId) return 'unchanged';
      consoleUserApplied = ctx.userId;
      const shortcuts = ctx.preferences?.shortcuts;
      if (!nonEmpty(shortcuts)) return 'unchanged';
      const engine = getEngine();
      engine.setBindings({ ...engine.defaults, ...shortcuts });
      return 'applied';
    }
    consoleUserApplied = undefined;
    const defaults = profileDefaultKeys(ctx.profile);
    let company: Record<string, string | null> = {};
    try {
      company = await fetchOverrides(ctx.profile);
    } catch {
      company = {};
    }
    if (mine !== generation) return 'dropped';
    for (const [id, key] of Object.entries(company ?? {})) defaults[id] = key ?? '';
    const engine = getEngine();
    engine.setProfile(ctx.profile, defaults);
    const own = userMap(ctx);
    if (own) engine.setBindings({ ...defaults, ...own });
    return 'applied';
  };
}
