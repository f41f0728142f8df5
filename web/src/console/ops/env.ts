// The environment editor's rows and change map, kept apart from the screen.

export interface EnvSetting {
  key: string;
  value: string;
  secret: boolean;
  locked: boolean;
}

export type EnvChanges = Readonly<Record<string, string>>;

/** A name typed into "Add setting": blanks around it dropped, in capitals. */
export function settingName(typed: string): string {
  return typed.trim().toUpperCase();
}

/**
 * The rows shown: first the names added on the page that the server does not know yet (never
 * filtered, newest first), then the server's settings whose name holds the filter text.
 */
export function envRows(settings: readonly EnvSetting[], added: readonly string[], filter: string): EnvSetting[] {
  const known = new Set(settings.map((s) => s.key));
  const wanted = filter.trim().toLowerCase();
  const fresh = added
    .filter((name) => !known.has(name))
    .map((key) => ({ key, value: '', secret: false, locked: false }));
  return [...fresh, ...settings.filter((s) => !wanted || s.key.toLowerCase().includes(wanted))];
}

/** What an input shows: a secret only what was typed; any other setting the change, else its value. */
export function inputValue(setting: EnvSetting, changes: EnvChanges): string {
  if (setting.key in changes) return changes[setting.key] ?? '';
  return setting.secret ? '' : setting.value;
}
