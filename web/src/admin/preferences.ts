// The user's own preferences as the keyboard and appearance screens store them with the user.
import { apiClient } from '../core/http';
import type { Session, SessionPreferences } from '../core/session';
import { NATIVE_PROFILE, type BindingMap } from '../kit';

/**
 * The preferences a save sends: the full bindings under `shortcuts` for the native profile,
 * else as this profile's entry of `shortcut_profiles` with the user's other entries kept.
 */
export function preferencesBody(
  profile: string,
  bindings: BindingMap,
  stored: SessionPreferences | null | undefined,
  theme: 'light' | 'dark',
): SessionPreferences {
  if (profile === NATIVE_PROFILE) return { shortcuts: { ...bindings }, theme };
  const others = stored?.shortcut_profiles && typeof stored.shortcut_profiles === 'object' ? stored.shortcut_profiles : {};
  return { shortcut_profiles: { ...others, [profile]: { ...bindings } }, theme };
}

/** The session with the user's fields from a preferences answer laid over it (no reload). */
export function mergedUser(session: Session, data: Record<string, unknown>): Session {
  return { ...session, user: { ...session.user, ...data } };
}

/** PUT /auth/preferences; answers the user's updated fields. */
export async function putPreferences(preferences: SessionPreferences): Promise<Record<string, unknown>> {
  const { data } = await apiClient.put<{ data?: Record<string, unknown> }>('/auth/preferences', { preferences });
  return data?.data ?? {};
}
