import { useEffect, useRef, useState } from 'react';
import { useAuth } from '../core/session';
import { createShortcutOverrideLoader, useShortcutApi, useTheme } from '../kit';
import { keyboardProfileOf } from '../kit/compat/profiles';

/**
 * Applies the signed-in user's theme once per user, and the keyboard profile of the session
 * with the overrides of the company, the device and the user whenever the profile, the company
 * or the user changes (without a company: the user's own map, once per user). Nothing while
 * the user is held at the two-step set-up.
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

  // A user held at the two-step set-up has no keys yet: the server answers nothing else then.
  const held = !!session?.security?.must_setup_two_factor;
  const userId = held ? null : (session?.user?.id ?? null);
  const companyId = session?.company?.id ?? null;
  const preferences = session?.user?.preferences ?? null;
  const profile = keyboardProfileOf(session?.compatibility);

  useEffect(() => {
    const theme = preferences?.theme;
    if (userId !== null && (theme === 'light' || theme === 'dark')) setTheme(theme);
    // Once per user: a later change of the preferences is applied by the screen that saves it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userId]);

  useEffect(() => {
    if (userId === null) return;
    void load({ profile, companyId, userId, preferences });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [profile, companyId, userId, load]);

  return null;
}
