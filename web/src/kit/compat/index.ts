export {
  COMPONENTS,
  DEFAULT_COMPATIBILITY,
  PROFILES,
  PROFILE_KEY_MAPS,
  PROFILE_LABELS,
  PROFILE_MENU_ACTIONS,
  compatRecord,
  componentProfile,
  isProfile,
  keyboardProfileOf,
} from './profiles';
export type { ProfileAction, ProfileKey } from './profiles';
export { CompatProvider, MENU_STYLE_KEY, fetchMenuOverrides, readMenuStyle } from './CompatProvider';
export { EXPERIENCE_CHANGED, EXPERIENCE_CHOICES, ExperiencePrompt } from './ExperiencePrompt';
export type { ExperienceChoice } from './ExperiencePrompt';
