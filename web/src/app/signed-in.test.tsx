import { render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { fakeServer, sessionBody } from '../../test/fake-server';
import { SHORTCUT_ACTIONS, useShortcutApi } from '../kit';
import { HashRouter } from 'react-router-dom';
import { AuthProvider } from '../core/session';
import { App, AppRoot } from './App';
import { AppProviders } from './AppProviders';

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});

const action = SHORTCUT_ACTIONS[0].id;

function KeyOf() {
  return <output data-testid="key">{useShortcutApi().keyFor(action)}</output>;
}

function openSignedIn(session: Record<string, unknown>, extra: Record<string, unknown> = {}) {
  localStorage.setItem('qv.token', 'tok');
  window.location.hash = '#/';
  const server = fakeServer({ 'GET /auth/me': { data: session }, ...extra });
  render(<AppRoot />);
  return server;
}

describe('signed-in root', () => {
  it('shows only the two-step set-up while the company requires it', async () => {
    openSignedIn(sessionBody({ security: { must_setup_two_factor: true } }));
    await screen.findByText('Demo Pharmacy requires two-factor authentication for every user. Set it up now to continue.');
    expect(screen.getByRole('button', { name: 'Set up two-factor authentication' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Sign out' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'User menu' })).toBeNull();
  });

  it('asks the server nothing behind the set-up: no keys, no notifications, no dashboard', async () => {
    const server = openSignedIn(sessionBody({ security: { must_setup_two_factor: true } }));
    await screen.findByRole('button', { name: 'Set up two-factor authentication' });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(server.calls.map((c) => `${c.method} ${c.url}`)).toEqual(['GET /auth/me']);
  });

  it('holds a working user at the set-up once the server says the company now requires it', async () => {
    const held = { status: 403, data: { message: 'Set up two-factor authentication to continue.', code: 'TWO_FACTOR_SETUP_REQUIRED' } };
    const server = openSignedIn(sessionBody(), { 'GET /notifications': held });
    await screen.findByRole('button', { name: 'Set up two-factor authentication' });
    expect(screen.queryByRole('button', { name: 'User menu' })).toBeNull();
    const asked = server.calls.length;
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(server.calls.slice(asked).map((c) => `${c.method} ${c.url}`)).toEqual([]);
  });

  it('shows the console to platform staff outside a shop', async () => {
    openSignedIn(sessionBody({ company: null, user: { id: 1, name: 'Staff', is_super_admin: true } }));
    expect(await screen.findByText('Super Admin')).toBeInTheDocument();
  });

  it('sends a visitor without a session to the sign-in page', async () => {
    fakeServer({ 'GET /auth/shop': { status: 404, data: {} } });
    window.location.hash = '#/reports';
    render(<AppRoot />);
    expect(await screen.findByRole('button', { name: 'Login' })).toBeInTheDocument();
    expect(window.location.hash).toBe('#/login');
  });
});

describe('PreferencesSync', () => {
  it('applies the theme and the company and user keys; a missing company overrides route counts as none', async () => {
    localStorage.setItem('qv.token', 'tok');
    window.location.hash = '#/';
    const server = fakeServer({
      'GET /auth/me': {
        data: sessionBody({
          user: { id: 7, name: 'Asha', preferences: { theme: 'dark', shortcuts: { [action]: 'Ctrl+Shift+K' } } },
        }),
      },
    });
    render(
      <AppProviders>
        <HashRouter>
          <AuthProvider>
            <App />
            <KeyOf />
          </AuthProvider>
        </HashRouter>
      </AppProviders>,
    );
    await screen.findByRole('button', { name: 'User menu' });
    await waitFor(() => expect(document.documentElement.getAttribute('data-theme')).toBe('dark'));
    await waitFor(() => expect(screen.getByTestId('key')).toHaveTextContent('Ctrl+Shift+K'));
    expect(server.callsTo('GET /compatibility/shortcuts/quillmere')).toHaveLength(1);
  });
});
