// Keyboard Shortcuts and Appearance against a fake Shop Server: reserved keys, rivals, what a
// save sends per profile, and both screens keeping a change on the device when the server is away.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, type ReactNode } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { fakeServer, sessionBody, type Route } from '../../../test/fake-server';
import { AuthProvider } from '../../core/session';
import { TabContext } from '../../core/workspace';
import { KitProviders } from '../../kit/KitProviders';
import { ShortcutScope, useShortcutApi } from '../../kit/keyboard/ShortcutProvider';
import { profileDefaultKeys } from '../../kit';
import '../../kit/compat';
import Appearance from '../appearance/Appearance';
import KeyboardSettings from './KeyboardSettings';
import { doubleKeys, keyActions, rivalOf } from './keyboard-rules';


let engineBindings: () => Record<string, string> = () => ({});

function Profile({ profile, children }: { profile: string; children?: ReactNode }) {
  const api = useShortcutApi();
  const { setActiveScope, setProfile } = api;
  useEffect(() => {
    setActiveScope('t1');
    setProfile(profile, profileDefaultKeys(profile));
  }, [profile, setProfile, setActiveScope]);
  engineBindings = () => api.bindings;
  return api.profile === profile ? <>{children}</> : null;
}

function mount(screenEl: ReactNode, routes: Record<string, Route> = {}, profile = 'quillmere', preferences: Record<string, unknown> = {}) {
  localStorage.setItem('qv.token', 'tok');
  const server = fakeServer({
    'GET /auth/me': { data: sessionBody({ user: { id: 7, name: 'Asha Rao', email: 'asha@example.com', preferences } }) },
    'PUT /auth/preferences': (call) => ({ data: { data: { preferences: { ...preferences, ...(call.body as { preferences: object }).preferences } } } }),
    ...routes,
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <KitProviders>
        <AuthProvider>
          <TabContext.Provider value={{ tabId: 't1', moduleKey: 'keyboard', params: {}, nonce: 0, active: true }}>
            <ShortcutScope id="t1">
              <Profile profile={profile}>{screenEl}</Profile>
            </ShortcutScope>
          </TabContext.Provider>
        </AuthProvider>
      </KitProviders>
    </QueryClientProvider>,
  );
  return server;
}

const row = (label: string) => screen.getAllByText(label).map((el) => el.closest('tr')).find(Boolean) as HTMLElement;
const press = (init: KeyboardEventInit) => act(() => void fireEvent.keyDown(window, init));
const change = async (label: string) => {
  await userEvent.click(within(await waitFor(() => row(label))).getByRole('button', { name: 'Change' }));
  return screen.findByRole('dialog', { name: `Change shortcut - ${label}` });
};

beforeEach(() => localStorage.clear());

describe('keyboard rules', () => {
  const actions = keyActions('quillmere');
  it('finds a rival only in a clashing scope', () => {
    const working = profileDefaultKeys('quillmere');
    expect(rivalOf(actions, working, 'removeLine', 'F12')?.id).toBe('hold');
    expect(rivalOf(actions, working, 'ledger', 'F12')).toBeNull();
    expect(doubleKeys(actions, { ...working, edit: 'F4', ledger: 'F12' })).toEqual([]);
    expect(doubleKeys(actions, { ...working, save: 'F4' })).toEqual(['F4']);
  });
});

describe('Keyboard Shortcuts', () => {
  it('refuses Tab, Enter and ArrowUp with a toast and keeps listening', async () => {
    mount(<KeyboardSettings />);
    const dialog = await change('Save');
    for (const [init, name] of [
      [{ key: 'Tab', code: 'Tab' }, 'Tab'],
      [{ key: 'Enter', code: 'Enter' }, 'Enter'],
      [{ key: 'ArrowUp', code: 'ArrowUp' }, 'ArrowUp'],
    ] as const) {
      press(init);
      expect(await screen.findByText(`${name} is reserved for navigation and cannot be assigned.`)).toBeInTheDocument();
    }
    expect(dialog).toBeInTheDocument();
    expect(within(dialog).getByText('Press the new key combination…')).toBeInTheDocument();
    expect(within(dialog).queryByRole('button', { name: 'Use Esc' })).toBeNull();
  });

  it('offers a swap against Print; "Swap keys" and "Unassign the other"', async () => {
    mount(<KeyboardSettings />);
    let dialog = await change('Save');
    press({ key: 'p', code: 'KeyP', ctrlKey: true });
    expect(within(dialog).getByText('Print')).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Swap keys' }));
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
    expect(within(row('Print')).getByText('Ctrl+S')).toBeInTheDocument();
    expect(within(row('Save')).getByText('Ctrl+P')).toBeInTheDocument();

    dialog = await change('Save');
    press({ key: 's', code: 'KeyS', ctrlKey: true });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Unassign the other' }));
    expect(within(row('Print')).getByText('not set')).toBeInTheDocument();
  });

  it('"Use Esc" only for close; a double assignment warns', async () => {
    mount(<KeyboardSettings />);
    const dialog = await change('Close dialog');
    expect(within(dialog).getByRole('button', { name: 'Use Esc' })).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole('button', { name: /^Cancel/ }));
    const edit = await change('Save');
    press({ key: 'F4', code: 'F4' });
    await userEvent.click(within(edit).getByRole('button', { name: 'Try another key' }));
    expect(within(edit).getByText('Press the new key combination…')).toBeInTheDocument();
    await userEvent.click(within(edit).getByRole('button', { name: /^Cancel/ }));
    // Print takes F4 from Edit by a swap, then Edit's "Reset to F4" puts both on F4.
    const print = await change('Print');
    press({ key: 'F4', code: 'F4' });
    await userEvent.click(within(print).getByRole('button', { name: 'Swap keys' }));
    const again = await change('Edit');
    press({ key: 'F4', code: 'F4' });
    await userEvent.click(within(again).getByRole('button', { name: 'Try another key' }));
    await userEvent.click(within(again).getByRole('button', { name: /^Cancel/ }));
    await userEvent.click(within(row('Edit')).getByRole('button', { name: /^Reset to/ }));
    expect(
      screen.getByText('Some keys are assigned to more than one action: F4. Only the first matching action will run.'),
    ).toBeInTheDocument();
  });

  it('a samarth save sends shortcut_profiles with the other entries kept and no shortcuts', async () => {
    const server = mount(<KeyboardSettings />, {}, 'samarth', { shortcuts: { save: 'F9' }, shortcut_profiles: { marg: { save: 'F8' } } });
    const dialog = await change('Open Item Master');
    press({ key: 'Y', code: 'KeyY', ctrlKey: true, shiftKey: true });
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
    await userEvent.click(screen.getByRole('button', { name: /^Save/ }));
    await screen.findByText('Shortcuts saved');
    const sent = (server.callsTo('PUT /auth/preferences')[0].body as { preferences: Record<string, unknown> }).preferences;
    expect(sent).not.toHaveProperty('shortcuts');
    expect(sent.theme).toBe('light');
    const profiles = sent.shortcut_profiles as Record<string, Record<string, string>>;
    expect(profiles.marg).toEqual({ save: 'F8' });
    expect(profiles.samarth['open:items']).toBe('Ctrl+Shift+Y');
    expect(engineBindings()['open:items']).toBe('Ctrl+Shift+Y');
  });

  it('with the server away the device keeps the keys', async () => {
    mount(<KeyboardSettings />, { 'PUT /auth/preferences': 'no-answer' });
    const dialog = await change('Save');
    press({ key: 'S', code: 'KeyS', ctrlKey: true, shiftKey: true });
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
    press({ key: 's', code: 'KeyS', ctrlKey: true });
    expect(await screen.findByText('Saved on this device only - Cannot reach server - check your connection.')).toBeInTheDocument();
    expect(engineBindings().save).toBe('Ctrl+Shift+S');
    expect(JSON.parse(localStorage.getItem('qv.shortcuts') ?? '{}')).toEqual({ save: 'Ctrl+Shift+S' });
  });
});

describe('Appearance', () => {
  it('choosing the current but unstored theme saves it; a stored one does nothing', async () => {
    const server = mount(<Appearance />);
    await userEvent.click(await screen.findByRole('radio', { name: /Light/ }));
    await waitFor(() => expect(server.callsTo('PUT /auth/preferences')).toHaveLength(1));
    expect((server.callsTo('PUT /auth/preferences')[0].body as { preferences: { theme: string } }).preferences.theme).toBe('light');
    await waitFor(() => expect(screen.getByText('Your theme follows your login on every device')).toBeInTheDocument());
    await userEvent.click(screen.getByRole('radio', { name: /Light/ }));
    expect(server.callsTo('PUT /auth/preferences')).toHaveLength(1);
  });

  it('with the server away the dark theme stays applied on the device', async () => {
    mount(<Appearance />, { 'PUT /auth/preferences': 'no-answer' });
    await userEvent.click(await screen.findByRole('radio', { name: /Dark/ }));
    expect(await screen.findByText('Theme applied on this device only - Cannot reach server - check your connection.')).toBeInTheDocument();
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem('qv.theme')).toBe('dark');
    expect(screen.getByRole('radio', { name: /Dark/ })).toHaveAttribute('aria-checked', 'true');
  });
});
