export * from './catalogue';
export { formatKey, isFunctionKey, isTextField, keyFromEvent } from './keys';
export { APP_SCOPE, ShortcutEngine } from './engine';
export type { ShortcutHandler, ShortcutRegistration } from './engine';
export {
  Kbd,
  ShortcutProvider,
  ShortcutScope,
  useKeyCapture,
  useKeyFor,
  useShortcut,
  useShortcutApi,
  useShortcutScope,
} from './ShortcutProvider';
export type { ShortcutApi, UseShortcutOptions } from './ShortcutProvider';
export { createShortcutOverrideLoader, fetchCompanyOverrides } from './overrides';
export type { CompanyOverridesFetcher, OverrideOutcome, ShortcutContext, ShortcutPreferences } from './overrides';
export { KeyRecorder } from './KeyRecorder';
