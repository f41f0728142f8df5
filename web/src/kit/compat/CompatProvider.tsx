// Feeds the shell the session's compatibility profile: the header tree of the navigation
// profile with the company's menu overrides, the native side tree in the chosen style and the
// menu actions of the keyboard profile.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useMemo, useState, type ReactNode } from 'react';
import { apiClient } from '../../core/http';
import { useAuth } from '../../core/session';
import { CompatContext, type CompatValue, type MenuStyle } from '../../core/shell';
import { storageGet, storageSet } from '../../core/storage';
import { NATIVE_PROFILE } from '../keyboard';
import { applyMenuOverrides, menuTreeFor, nativeTree, overridesByKey, type MenuOverride } from '../menus';
import { PROFILE_MENU_ACTIONS, compatRecord, componentProfile, isProfile } from './profiles';

export const MENU_STYLE_KEY = 'qv.menuStyle';

/** The stored menu style: "easy" or "full" (anything else counts as "full"). */
export function readMenuStyle(): MenuStyle {
  return storageGet(MENU_STYLE_KEY) === 'easy' ? 'easy' : 'full';
}

/** GET /compatibility/menu/{profile}: the company's overrides of that profile's header tree. */
export async function fetchMenuOverrides(profile: string): Promise<MenuOverride[]> {
  const response = await apiClient.get<{ data?: unknown }>(`/compatibility/menu/${encodeURIComponent(profile)}`);
  const list = response.data?.data;
  return Array.isArray(list) ? (list as MenuOverride[]) : [];
}

const NO_OVERRIDES: MenuOverride[] = [];

export function CompatProvider({ children }: { children?: ReactNode }) {
  const { session } = useAuth();
  const profile = useMemo(() => compatRecord(session?.compatibility), [session?.compatibility]);
  const navigation = componentProfile(profile, 'navigation');
  const keyboard = componentProfile(profile, 'keyboard');
  const companyId = session?.company?.id ?? null;
  const imitated = navigation !== NATIVE_PROFILE;

  const overrides = useQuery({
    queryKey: ['compatibility-menu', companyId, navigation],
    queryFn: () => fetchMenuOverrides(navigation),
    enabled: imitated && companyId !== null,
    retry: false,
    staleTime: Infinity,
  });
  const refetch = overrides.refetch;
  const reloadMenu = useCallback(() => void refetch(), [refetch]);
  // A failed request counts as no overrides.
  const list = overrides.isError ? NO_OVERRIDES : (overrides.data ?? NO_OVERRIDES);

  const [menuStyle, setStyle] = useState<MenuStyle>(readMenuStyle);
  const setMenuStyle = useCallback((style: MenuStyle) => {
    setStyle(style);
    storageSet(MENU_STYLE_KEY, style);
  }, []);

  const menu = useMemo(
    () => (imitated ? applyMenuOverrides(menuTreeFor(navigation), overridesByKey(list)) : []),
    [imitated, navigation, list],
  );

  const value = useMemo<CompatValue>(
    () => ({
      profile,
      src: (component: string) => componentProfile(profile, component),
      menu,
      sideMenu: nativeTree(menuStyle),
      term: (_key: string, fallback: string) => fallback,
      menuActions: isProfile(keyboard) ? [...PROFILE_MENU_ACTIONS[keyboard]] : [],
      reloadMenu,
      menuStyle,
      setMenuStyle,
    }),
    [profile, menu, menuStyle, keyboard, reloadMenu, setMenuStyle],
  );
  return <CompatContext.Provider value={value}>{children}</CompatContext.Provider>;
}

