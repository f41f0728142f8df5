// The session's compatibility profile in the whole signed-in page: header menu, key map and
// the keys that open screens.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { HashRouter } from 'react-router-dom';
import { beforeEach, describe, expect, it } from 'vitest';
import { fakeServer, sessionBody } from '../../../test/fake-server';
import { AuthProvider } from '../../core/session';
import { useShortcut, useShortcutApi } from '../../kit';
import { App } from '../App';
import { AppProviders } from '../AppProviders';

let saveTakes = false;
let keyFor: ((action: string) => string) | null = null;
function Probe() {
  keyFor = useShortcutApi().keyFor;
  useShortcut('save', () => saveTakes);
  return null;
}

async function open(compatibility: unknown, permissions: string[] = ['*']) {
  localStorage.setItem('qv.token', 'tok');
  window.location.hash = '#/';
  const server = fakeServer({
    'GET /auth/me': { data: sessionBody({ permissions, ...(compatibility ? { compatibility } : {}) }) },
    'GET /compatibility/menu/samarth': { data: { data: [] } },
    'GET /compatibility/menu/eco_green': { data: { data: [] } },
  });
  render(
    <AppProviders>
      <HashRouter>
        <AuthProvider>
          <App />
          <Probe />
        </AuthProvider>
      </HashRouter>
    </AppProviders>,
  );
  await screen.findByRole('button', { name: 'User menu' });
  return server;
}

const profile = (p: string) => ({ base_software: p, effective: { navigation: p, keyboard: p } });
const tabTitles = () => within(screen.getByRole('tablist', { name: 'Open screens' })).queryAllByRole('tab').map((t) => t.textContent);
const press = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key, ...init });

beforeEach(() => {
  localStorage.clear();
  saveTakes = false;
  keyFor = null;
});

describe('compatibility profile in the shell', () => {
  it('without a profile: the native top menu, catalogue keys, no opening keys', async () => {
    const server = await open(null);
    expect(screen.queryByRole('menubar', { name: 'Menu bar' })).toBeNull();
    expect(screen.getByRole('navigation', { name: 'Top menu' })).toBeInTheDocument();
    await waitFor(() => expect(server.callsTo('GET /compatibility/shortcuts/quillmere')).toHaveLength(1));
    expect([keyFor?.('date'), keyFor?.('editAlt')]).toEqual(['F2', 'Ctrl+E']);
    press('s', { ctrlKey: true });
    expect(tabTitles()).not.toContain('Sales Entry');
  });

  it('samarth: its menu bar and keys; Ctrl+S saves where a screen saves, else opens Sales Entry', async () => {
    const server = await open(profile('samarth'));
    const bar = await screen.findByRole('menubar', { name: 'Menu bar' });
    expect(within(bar).getByRole('menuitem', { name: 'Data Entry' })).toBeInTheDocument();
    await waitFor(() => expect(keyFor?.('shortBook')).toBe('F2'));
    expect(server.callsTo('GET /compatibility/shortcuts/samarth')).toHaveLength(1);
    expect([keyFor?.('date'), keyFor?.('open:items')]).toEqual(['Alt+F2', 'Ctrl+E']);

    saveTakes = true;
    press('s', { ctrlKey: true });
    expect(tabTitles()).not.toContain('Sales Entry');
    saveTakes = false;
    press('s', { ctrlKey: true });
    await waitFor(() => expect(tabTitles()).toContain('Sales Entry'));
    press('e', { ctrlKey: true });
    await waitFor(() => expect(tabTitles()).toContain('Item Master'));
  });

  it('an opening key the user may not use does nothing', async () => {
    await open(profile('samarth'), ['sales.view']);
    await waitFor(() => expect(keyFor?.('open:items')).toBe('Ctrl+E'));
    press('e', { ctrlKey: true });
    press('p', { ctrlKey: true });
    expect(tabTitles()).not.toContain('Item Master');
    expect(tabTitles()).not.toContain('Purchase Entry');
  });

  it('eco_green: F7, F8, F9 and F12 are New, Edit, Delete and Save', async () => {
    await open(profile('eco_green'));
    await waitFor(() => expect(keyFor?.('save')).toBe('F12'));
    expect(['new', 'edit', 'delete', 'save'].map((a) => keyFor?.(a))).toEqual(['F7', 'F8', 'F9', 'F12']);
    expect(within(await screen.findByRole('menubar', { name: 'Menu bar' })).getByRole('menuitem', { name: 'Record' })).toBeInTheDocument();
  });
});
