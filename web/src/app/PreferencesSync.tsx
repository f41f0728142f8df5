import { useEffect, useRef, useState } from 'react';
import { useAuth } from '../core/session';
import { createShortcutOverrideLoader, NATIVE_PROFILE, useShortcutApi, useTheme } from '../kit';

/**
 * Applies the signed-in user's theme once per user, and the keyboard overrides of the
 * company, the device and the user whenever the company or the user changes (without a
 * company: the user's own map, once per user).
 */
export function PreferencesSync() {
  const { session } = useAuth();
  const shortcuts = useShortcutApi();
  const { setTheme } = useTheme();
  // The loader reads the engine when it applies keys; one loader for the page.
  const engine = useRef(shortcuts);
  useEffect(() => {
    engine.current = shortcuts;
  }, [shortcuts]);
  const [load] = useState(() => createShortcutOverrideLoader(() => engine.current));

  const userId = session?.user?.id ?? null;
  const companyId = session?.company?.id ?? null;
  const preferences = session?.user?.preferences ?? null;

  useEffect(() => {
    const theme = preferences?.theme;
    if (userId !== null && (theme === 'light' || theme === 'dark')) setTheme(theme);
    // Once per user: a later change of the preferences is applied by the screen that saves it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userId]);

  useEffect(() => {
    if (userId === null) return;
    void load({ profile: NATIVE_PROFILE, companyId, userId, preferences });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [companyId, userId, load]);

  return null;
}
