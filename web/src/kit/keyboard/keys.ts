// Key strings: modifiers Ctrl, Alt, Shift in that order, each followed by "+", then one key name.

const BARE_MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph']);

const FROM_VALUE: Record<string, string> = {
  Escape: 'Esc',
  ' ': 'Space',
  Spacebar: 'Space',
  '-': 'Minus',
  Subtract: 'Minus',
  Del: 'Delete',
  Up: 'ArrowUp',
  Down: 'ArrowDown',
};

type KeyLike = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

function keyName(event: KeyLike): string {
  const code = event.code ?? '';
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit(\d)$/.exec(code);
  if (m) return m[1];
  if (code === 'Minus' || code === 'NumpadSubtract') return 'Minus';
  if (code === 'Space') return 'Space';
  if (code === 'NumpadEnter') return 'Enter';
  const key = event.key ?? '';
  if (key in FROM_VALUE) return FROM_VALUE[key];
  return [...key].length === 1 ? key.toUpperCase() : key;
}

/** The key string of a key event; null for a bare modifier key. */
export function keyFromEvent(event: KeyLike): string | null {
  if (BARE_MODIFIERS.has(event.key)) return null;
  const name = keyName(event);
  if (!name || name === 'Unidentified') return null;
  return (event.ctrlKey || event.metaKey ? 'Ctrl+' : '') + (event.altKey ? 'Alt+' : '') + (event.shiftKey ? 'Shift+' : '') + name;
}

/** The display form of a key string ("Minus" shown as "−"). */
export function formatKey(key: string | null | undefined): string {
  return key ? key.replace(/\bMinus\b/, '\u2212') : '';
}

export function isFunctionKey(key: string): boolean {
  return /(^|\+)F\d{1,2}$/.test(key);
}

const NOT_TEXT_INPUTS = new Set(['checkbox', 'radio', 'button', 'submit']);

/** A content-editable element, a text area, or an input other than check box, radio and buttons. */
export function isTextField(element: Element | null): boolean {
  if (!element) return false;
  if ((element as HTMLElement).isContentEditable) return true;
  const editable = element.getAttribute('contenteditable');
  if (editable === '' || editable === 'true' || editable === 'plaintext-only') return true;
  const tag = element.tagName;
  if (tag === 'TEXTAREA') return true;
  if (tag === 'INPUT') return !NOT_TEXT_INPUTS.has(((element as HTMLInputElement).type || 'text').toLowerCase());
  return false;
}
