import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  actionScope,
  createShortcutOverrideLoader,
  formatKey,
  keyFromEvent,
  profileDefaultKeys,
  registerProfileKeyMap,
  scopesClash,
  SHORTCUT_ACTIONS,
  shortcutConflicts,
  ShortcutEngine,
  ShortcutProvider,
  ShortcutScope,
  useShortcut,
  useShortcutApi,
  Kbd,
} from '.';

let engine: ShortcutEngine;

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = '';
  engine = new ShortcutEngine();
  window.addEventListener('keydown', engine.handleKeyDown, true);
});
afterEach(() => window.removeEventListener('keydown', engine.handleKeyDown, true));

function on(action: string, scope = 'app', result: unknown = undefined, always = false) {
  const handler = vi.fn(() => result);
  engine.register({ action, scope, always, handler: () => handler, enabled: () => true });
  return handler;
}

function press(target: Element, init: KeyboardEventInit & { code?: string }): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

function field(html: string): HTMLElement {
  document.body.innerHTML = html;
  const input = document.querySelector<HTMLElement>('input, textarea, [contenteditable]')!;
  input.focus();
  return input;
}

describe('catalogue', () => {
  it('holds 36 actions in order with unique ids', () => {
    expect(SHORTCUT_ACTIONS).toHaveLength(36);
    expect(new Set(SHORTCUT_ACTIONS.map((a) => a.id)).size).toBe(36);
    expect(SHORTCUT_ACTIONS.filter((a) => a.typing).map((a) => a.id)).toEqual(['removeLine', 'itemDiscount', 'returnMode']);
    expect(SHORTCUT_ACTIONS[0]).toEqual({ id: 'help', label: 'Help / shortcut list', defaultKey: 'F1', group: 'Global' });
  });

  it.each<[Partial<KeyboardEvent>, string | null]>([
    [{ key: 'Control', ctrlKey: true }, null],
    [{ key: 'p', code: 'KeyP', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+P'],
    [{ key: 'π', code: 'KeyP', metaKey: true }, 'Ctrl+P'],
    [{ key: '!', code: 'Digit1', shiftKey: true }, 'Shift+1'],
    [{ key: '-', code: 'NumpadSubtract' }, 'Minus'],
    [{ key: 'Subtract', code: '' }, 'Minus'],
    [{ key: ' ', code: 'Space' }, 'Space'],
    [{ key: 'Enter', code: 'NumpadEnter', ctrlKey: true }, 'Ctrl+Enter'],
    [{ key: 'Escape', code: 'Escape' }, 'Esc'],
    [{ key: 'Del', code: '' }, 'Delete'],
    [{ key: 'Up', code: '' }, 'ArrowUp'],
    [{ key: 'F5', code: 'F5', altKey: true }, 'Alt+F5'],
    [{ key: 'PageDown', code: 'PageDown' }, 'PageDown'],
    [{ key: 'é', code: '' }, 'É'],
  ])('keyFromEvent(%j) is %j', (init, expected) => {
    expect(keyFromEvent(new KeyboardEvent('keydown', init as KeyboardEventInit))).toBe(expected);
  });

  it('shows Minus as a minus sign and nothing for no key', () => {
    expect(formatKey('Minus')).toBe('\u2212');
    expect(formatKey('Ctrl+Minus')).toBe('Ctrl+\u2212');
    expect(formatKey('')).toBe('');
  });

  it.each<[Record<string, string>, Array<{ keys: string; actions: string[] }>]>([
    [{ hold: 'F9', resume: 'F9' }, [{ keys: 'F9', actions: ['hold', 'resume'] }]],
    [{ ledger: 'F5', 'open:cash': 'F5' }, [{ keys: 'F5', actions: ['ledger', 'open:cash'] }]],
    [{ ledger: 'F5', hold: 'F5' }, []],
    [{ save: 'Ctrl+S', kitBill: 'Ctrl+S', stock: 'Ctrl+S' }, [{ keys: 'Ctrl+S', actions: ['save', 'kitBill'] }]],
    [{ help: 'F1', stock: 'F1' }, [{ keys: 'F1', actions: ['help', 'stock'] }]],
    [{ save: '', print: '' }, []],
  ])('conflicts of %j', (map, expected) => {
    expect(shortcutConflicts(map)).toEqual(expected);
  });

  it('classes actions by scope', () => {
    expect(actionScope('open:cash-scroll')).toBe('menu');
    expect(actionScope('returnNoBill')).toBe('global');
    expect(actionScope('something')).toBe('screen');
    expect(scopesClash('navigation', 'billing')).toBe(false);
    expect(scopesClash('grid', 'billing')).toBe(true);
  });

  it('overlays a profile key map handed in as data', () => {
    registerProfileKeyMap('test-profile', { ledger: 'F3', 'open:cash-scroll': 'Ctrl+C' });
    const keys = profileDefaultKeys('test-profile');
    expect(keys.ledger).toBe('F3');
    expect(keys['open:cash-scroll']).toBe('Ctrl+C');
    expect(profileDefaultKeys('quillmere').ledger).toBe('F5');
  });
});

describe('dispatch', () => {
  it('Space types in a plain field but goes to itemDiscount first inside a grid', () => {
    const discount = on('itemDiscount', 'app', false);
    const plain = field('<input id="a" />');
    expect(press(plain, { key: ' ', code: 'Space' }).defaultPrevented).toBe(false);
    expect(discount).not.toHaveBeenCalled();

    const cell = field('<table data-kbd="grid"><tr><td><input /></td></tr></table>');
    const declined = press(cell, { key: ' ', code: 'Space' });
    expect(discount).toHaveBeenCalledTimes(1);
    expect(declined.defaultPrevented).toBe(false);

    discount.mockReturnValue(true);
    expect(press(cell, { key: ' ', code: 'Space' }).defaultPrevented).toBe(true);
  });

  it('leaves Esc alone inside an expanded list', () => {
    const close = on('close');
    const input = field('<div aria-expanded="true"><input /></div>');
    expect(press(input, { key: 'Escape' }).defaultPrevented).toBe(false);
    expect(close).not.toHaveBeenCalled();
    input.blur();
    press(document.body, { key: 'Escape' });
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('keeps bound Ctrl and function keys from the browser even without a handler', () => {
    const event = press(document.body, { key: 'p', code: 'KeyP', ctrlKey: true });
    expect(event.defaultPrevented).toBe(true);
    expect(press(document.body, { key: 'F5', code: 'F5' }).defaultPrevented).toBe(true);
    // An Alt combination nobody handles, and keys bound to nothing, keep their effect.
    expect(press(document.body, { key: 'q', code: 'KeyQ', altKey: true }).defaultPrevented).toBe(false);
    expect(press(document.body, { key: 'j', code: 'KeyJ', ctrlKey: true }).defaultPrevented).toBe(false);
  });

  it('with a modal open lets only its own and always handlers run', () => {
    const ledger = on('ledger');
    const help = on('help', 'app', undefined, true);
    const calculator = on('calculator', 'app', undefined, true);
    const screenSave = on('save', 'tab-1');
    const modalSave = on('save', 'modal-1');
    engine.setActiveScope('tab-1');
    const pop = engine.pushModal('modal-1');
    expect(press(document.body, { key: 'F5', code: 'F5' }).defaultPrevented).toBe(true);
    press(document.body, { key: 'F1', code: 'F1' });
    press(document.body, { key: 'F9', code: 'F9' });
    press(document.body, { key: 's', code: 'KeyS', ctrlKey: true });
    expect(ledger).not.toHaveBeenCalled();
    expect(help).toHaveBeenCalledTimes(1);
    expect(calculator).toHaveBeenCalledTimes(1);
    expect([screenSave.mock.calls.length, modalSave.mock.calls.length]).toEqual([0, 1]);
    pop();
    press(document.body, { key: 'F5', code: 'F5' });
    expect(ledger).toHaveBeenCalledTimes(1);
  });

  it('passes a declined key to the next handler: screen first, youngest first, app last', () => {
    const order: string[] = [];
    const reg = (scope: string, name: string, result: unknown) =>
      engine.register({ action: 'save', scope, handler: () => () => (order.push(name), result), enabled: () => true });
    reg('app', 'app', undefined);
    reg('tab-1', 'older', undefined);
    reg('tab-1', 'younger', false);
    reg('tab-2', 'background', undefined);
    engine.setActiveScope('tab-1');
    press(document.body, { key: 's', code: 'KeyS', ctrlKey: true });
    expect(order).toEqual(['younger', 'older']);
  });

  it('keeps clipboard keys in text fields from menu actions', () => {
    engine.setProfile('samarth', { ...profileDefaultKeys('quillmere'), 'open:cash-scroll': 'Ctrl+C' });
    const cash = on('open:cash-scroll');
    const input = field('<input />');
    expect(press(input, { key: 'c', code: 'KeyC', ctrlKey: true }).defaultPrevented).toBe(false);
    expect(cash).not.toHaveBeenCalled();
    input.blur();
    press(document.body, { key: 'c', code: 'KeyC', ctrlKey: true });
    expect(cash).toHaveBeenCalledTimes(1);
  });

  it('triggers an action as if its key had been pressed', () => {
    const print = on('print', 'app', false);
    expect(engine.trigger('print')).toBe(false);
    print.mockReturnValue(undefined);
    expect(engine.trigger('print')).toBe(true);
  });
});

describe('bindings and overrides', () => {
  it('stores only the entries that differ from the defaults, per profile', () => {
    engine.setBindings({ ...engine.defaults });
    expect(localStorage.getItem('qv.shortcuts')).toBe('{}');
    engine.setBindings({ ...engine.defaults, ledger: 'Ctrl+L', save: '' });
    expect(JSON.parse(localStorage.getItem('qv.shortcuts')!)).toEqual({ ledger: 'Ctrl+L', save: '' });
    expect(engine.keyFor('ledger')).toBe('Ctrl+L');
    expect(new ShortcutEngine().keyFor('ledger')).toBe('Ctrl+L');
    engine.setProfile('marg', profileDefaultKeys('quillmere'));
    expect(engine.keyFor('ledger')).toBe('F5');
    engine.setBindings({ ...engine.defaults, hold: 'F6' });
    expect(JSON.parse(localStorage.getItem('qv.shortcuts.marg')!)).toEqual({ hold: 'F6' });
  });

  it('applies company, device and user overrides in order', async () => {
    localStorage.setItem('qv.shortcuts', JSON.stringify({ stock: 'Ctrl+6', hold: 'Ctrl+H' }));
    const load = createShortcutOverrideLoader(() => engine, async () => ({ ledger: 'Ctrl+L', kitBill: null }));
    const outcome = await load({ profile: 'quillmere', companyId: 1, userId: 7, preferences: { shortcuts: { hold: 'F8' } } });
    expect(outcome).toBe('applied');
    expect(engine.defaults.ledger).toBe('Ctrl+L');
    expect(engine.keyFor('kitBill')).toBe('');
    expect(engine.keyFor('hold')).toBe('F8');
    // The user's map replaced the device's stored overrides.
    expect(engine.keyFor('stock')).toBe('F6');
    expect(JSON.parse(localStorage.getItem('qv.shortcuts')!)).toEqual({ hold: 'F8' });
  });

  it('counts a failed company request as no overrides', async () => {
    const load = createShortcutOverrideLoader(() => engine, async () => Promise.reject(new Error('offline')));
    expect(await load({ profile: 'quillmere', companyId: 1, userId: 7 })).toBe('applied');
    expect(engine.keyFor('ledger')).toBe('F5');
  });

  it('drops a late answer when the user changed meanwhile', async () => {
    const answers: Array<(v: Record<string, string>) => void> = [];
    const load = createShortcutOverrideLoader(
      () => engine,
      () => new Promise((resolve) => answers.push(resolve)),
    );
    const first = load({ profile: 'quillmere', companyId: 1, userId: 7, preferences: { shortcuts: { save: 'F2' } } });
    const second = load({ profile: 'quillmere', companyId: 1, userId: 8 });
    answers[1]({ ledger: 'Ctrl+2' });
    expect(await second).toBe('applied');
    answers[0]({ ledger: 'Ctrl+1' });
    expect(await first).toBe('dropped');
    expect(engine.keyFor('ledger')).toBe('Ctrl+2');
    expect(engine.keyFor('save')).toBe('Ctrl+S');
  });

  it('applies a console user map once per user without a company', async () => {
    const fetcher = vi.fn();
    const load = createShortcutOverrideLoader(() => engine, fetcher);
    const ctx = { profile: 'quillmere', companyId: null, userId: 3, preferences: { shortcuts: { search: 'F2' } } };
    expect(await load(ctx)).toBe('applied');
    engine.setBindings({ ...engine.defaults });
    expect(await load(ctx)).toBe('unchanged');
    expect(engine.keyFor('search')).toBe('Ctrl+K');
    expect(fetcher).not.toHaveBeenCalled();
  });
});

describe('React side', () => {
  function Screen({ onSave }: { onSave: () => unknown }) {
    useShortcut('save', onSave);
    const api = useShortcutApi();
    return (
      <button onClick={() => api.setBindings({ ...api.defaults, save: 'F2' })}>
        rebind <Kbd action="save" />
      </button>
    );
  }

  it('registers in the nearest scope, follows the latest handler and shows the bound key', () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(
      <ShortcutProvider>
        <ShortcutScope id="tab-9">
          <Screen onSave={first} />
        </ShortcutScope>
      </ShortcutProvider>,
    );
    rerender(
      <ShortcutProvider>
        <ShortcutScope id="tab-9">
          <Screen onSave={second} />
        </ShortcutScope>
      </ShortcutProvider>,
    );
    expect(screen.getByRole('button').textContent).toBe('rebind Ctrl+S');
    // tab-9 is not the active scope: the key is swallowed but nobody runs.
    fireEvent.keyDown(window, { key: 's', code: 'KeyS', ctrlKey: true });
    expect(second).not.toHaveBeenCalled();
    act(() => screen.getByRole('button').click());
    expect(screen.getByRole('button').textContent).toBe('rebind F2');
  });

  it('shows no key caps inside the Android wrapper or for an unbound action', () => {
    const { container, rerender } = render(<Kbd k="Ctrl+Minus" />);
    expect(container.innerHTML).toBe('<kbd>Ctrl+−</kbd>');
    rerender(<Kbd k="" />);
    expect(container.innerHTML).toBe('');
    window.qvAndroid = { isNativePlatform: () => true };
    rerender(<Kbd k="F2" />);
    expect(container.innerHTML).toBe('');
    delete window.qvAndroid;
  });

  it('throws outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Screen onSave={() => {}} />)).toThrow('useShortcutApi outside ShortcutProvider');
  });
});
