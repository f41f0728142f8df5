// The shortcut engine: one key listener for the whole page. It turns a key press into a key
// string, finds the actions bound to it and runs the most specific registered handler.
import {
  NATIVE_PROFILE,
  SHORTCUT_ACTION_BY_ID,
  catalogueDefaults,
  isMenuAction,
  type BindingMap,
} from './catalogue';
import { isFunctionKey, isTextField, keyFromEvent } from './keys';
import { shortcutsKey, storageGetJson, storageSetJson } from '../../core/storage';

export const APP_SCOPE = 'app';

/** A handler answering false declines the key; anything else means handled. */
export type ShortcutHandler = (event: KeyboardEvent) => unknown;

export interface ShortcutRegistration {
  action: string;
  scope: string;
  always?: boolean;
  /** Read at the moment of dispatch, so the latest handler runs. */
  handler: () => ShortcutHandler;
  enabled: () => boolean;
}

interface Stored extends ShortcutRegistration {
  seq: number;
}

const CLIPBOARD_KEYS = new Set(['Ctrl+C', 'Ctrl+V', 'Ctrl+X', 'Ctrl+A', 'Ctrl+Z']);

function readOverrides(profile: string): BindingMap {
  const raw = storageGetJson<unknown>(shortcutsKey(profile));
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return {};
  const out: BindingMap = {};
  for (const [id, key] of Object.entries(raw as Record<string, unknown>)) if (typeof key === 'string') out[id] = key;
  return out;
}

export class ShortcutEngine {
  profile = NATIVE_PROFILE;
  defaults: BindingMap = catalogueDefaults();
  bindings: BindingMap = { ...this.defaults };
  private registrations = new Map<number, Stored>();
  private seq = 0;
  private activeScope = APP_SCOPE;
  private modals: string[] = [];
  private captures: Array<(event: KeyboardEvent) => boolean> = [];
  private listeners = new Set<() => void>();
  /** Grows with every change of profile or bindings. */
  version = 0;

  constructor() {
    this.applyOverrides(readOverrides(this.profile));
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private changed(): void {
    this.version++;
    for (const listener of this.listeners) listener();
  }

  private applyOverrides(overrides: BindingMap): void {
    this.bindings = { ...this.defaults, ...overrides };
  }

  /** Switches the profile with its full default map and loads that profile's device overrides. */
  setProfile = (profile: string, defaults: BindingMap): void => {
    this.profile = profile;
    this.defaults = { ...defaults };
    this.applyOverrides(readOverrides(profile));
    this.changed();
  };

  /** Keeps the entries that differ from the defaults as this device's overrides and applies them. */
  setBindings = (map: BindingMap): void => {
    const overrides: BindingMap = {};
    for (const [id, key] of Object.entries(map)) if (key !== (this.defaults[id] ?? '')) overrides[id] = key;
    storageSetJson(shortcutsKey(this.profile), overrides);
    this.applyOverrides(overrides);
    this.changed();
  };

  keyFor = (action: string): string => this.bindings[action] ?? SHORTCUT_ACTION_BY_ID[action]?.defaultKey ?? '';

  register = (registration: ShortcutRegistration): (() => void) => {
    const seq = ++this.seq;
    this.registrations.set(seq, { ...registration, seq });
    return () => {
      this.registrations.delete(seq);
    };
  };

  setActiveScope = (scope: string): void => {
    this.activeScope = scope || APP_SCOPE;
  };

  pushModal = (id: string): (() => void) => {
    this.modals.push(id);
    return () => {
      const at = this.modals.lastIndexOf(id);
      if (at >= 0) this.modals.splice(at, 1);
    };
  };

  /** While a capture is held, every key press goes to the latest one first; what it takes reaches no action. */
  captureKeys = (listener: (event: KeyboardEvent) => boolean): (() => void) => {
    this.captures.push(listener);
    return () => {
      const at = this.captures.lastIndexOf(listener);
      if (at >= 0) this.captures.splice(at, 1);
    };
  };

  get modalOpen(): boolean {
    return this.modals.length > 0;
  }

  /** Offers one action to its handlers; true when one took it. */
  private runAction(action: string, event: KeyboardEvent): boolean {
    const top = this.modals[this.modals.length - 1];
    const candidates = [...this.registrations.values()].filter((r) => {
      if (r.action !== action || !r.enabled()) return false;
      if (top !== undefined) return r.scope === top || !!r.always;
      return r.scope === this.activeScope || r.scope === APP_SCOPE;
    });
    candidates.sort((a, b) => {
      const appA = a.scope === APP_SCOPE ? 1 : 0;
      const appB = b.scope === APP_SCOPE ? 1 : 0;
      return appA - appB || b.seq - a.seq;
    });
    for (const candidate of candidates) {
      if (candidate.handler()(event) !== false) return true;
    }
    return false;
  }

  /** Runs one action as if its key had been pressed. */
  trigger = (action: string): boolean => {
    const event = new KeyboardEvent('keydown', { key: this.keyFor(action), cancelable: true });
    return this.runAction(action, event);
  };

  /** The window's key listener (capture phase). */
  handleKeyDown = (event: KeyboardEvent): void => {
    const capture = this.captures[this.captures.length - 1];
    if (capture?.(event)) return;
    const key = keyFromEvent(event);
    if (!key) return;
    const focus = typeof document === 'undefined' ? null : document.activeElement;
    const inText = isTextField(focus);
    let actions = Object.keys(this.bindings).filter((id) => this.bindings[id] === key);
    actions = [...actions.filter((id) => !isMenuAction(id)), ...actions.filter(isMenuAction)];
    if (inText && CLIPBOARD_KEYS.has(key)) actions = actions.filter((id) => !isMenuAction(id));
    if (actions.length === 0) return;
    if (key === 'Esc' && focus?.closest('[aria-expanded="true"]')) return;
    let handled = false;
    for (const action of actions) {
      if (SHORTCUT_ACTION_BY_ID[action]?.typing && inText && !focus?.closest('[data-kbd="grid"]')) continue;
      if (this.runAction(action, event)) {
        handled = true;
        break;
      }
    }
    if (handled || isFunctionKey(key) || key.startsWith('Ctrl+')) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
}
