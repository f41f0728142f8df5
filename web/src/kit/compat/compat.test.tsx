import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { fakeServer, sessionBody, type Reply } from '../../../test/fake-server';
import { AuthProvider, useAuth } from '../../core/session';
import { useCompat, type CompatValue } from '../../core/shell';
import { KitProviders } from '../KitProviders';
import { CompatProvider } from './CompatProvider';
import { EXPERIENCE_CHANGED, ExperiencePrompt } from './ExperiencePrompt';

const SAMARTH = { base_software: 'samarth', effective: { navigation: 'samarth', keyboard: 'samarth' } };

let compat: CompatValue | null = null;
let auth: ReturnType<typeof useAuth> | null = null;
function Probe() {
  compat = useCompat();
  auth = useAuth();
  return null;
}

async function mount(routes: Parameters<typeof fakeServer>[0]) {
  const server = fakeServer({ 'POST /auth/logout': { data: {} }, ...routes });
  localStorage.setItem('qv.token', 'tok');
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <KitProviders>
        <AuthProvider>
          <CompatProvider>
            <Probe />
            <ExperiencePrompt />
          </CompatProvider>
        </AuthProvider>
      </KitProviders>
    </QueryClientProvider>,
  );
  await waitFor(() => expect(auth?.session).toBeTruthy());
  return server;
}

const topLabels = () => compat?.menu.map((n) => n.label) ?? [];

beforeEach(() => {
  localStorage.clear();
  compat = null;
  auth = null;
});

describe('CompatProvider', () => {
  it('without a compatibility member: no header menu, no menu actions, the full side tree', async () => {
    const server = await mount({ 'GET /auth/me': { data: sessionBody() } });
    expect(compat?.menu).toEqual([]);
    expect(compat?.menuActions).toEqual([]);
    expect(compat?.src('navigation')).toBe('quillmere');
    expect(compat?.profile.scope).toBe('default');
    expect(compat?.sideMenu[0]?.key).toBe('qv/group/dashboard');
    expect(server.callsTo('GET /compatibility/menu/quillmere')).toHaveLength(0);
    act(() => compat?.setMenuStyle('easy'));
    expect(compat?.sideMenu).toHaveLength(8);
    expect(localStorage.getItem('qv.menuStyle')).toBe('easy');
  });

  it('applies the overrides; refetches them on reloadMenu, a new profile or company; a failure shows the built-in menu', async () => {
    let session = sessionBody({ compatibility: SAMARTH });
    let overrides: Reply = { data: { data: [{ menu_key: 'samarth/query', label: 'Lookups' }, { menu_key: 'samarth/utilities', hidden: true }] } };
    const server = await mount({
      'GET /auth/me': () => ({ data: session }),
      'GET /compatibility/menu/samarth': () => overrides,
      'GET /compatibility/menu/marg': { status: 500, data: { message: 'down' } },
    });
    await waitFor(() => expect(topLabels()).toContain('Lookups'));
    expect(topLabels()).not.toContain('Utilities');
    expect(compat?.menuActions.map((a) => a.id)).toContain('open:sales-entry');
    expect(compat?.src('keyboard')).toBe('samarth');

    overrides = { data: { data: [] } };
    act(() => compat?.reloadMenu());
    await waitFor(() => expect(topLabels()).toContain('Query'));
    expect(server.callsTo('GET /compatibility/menu/samarth')).toHaveLength(2);

    session = sessionBody({ compatibility: SAMARTH, company: { id: 2, name: 'Other', settings: {} } });
    await act(() => auth!.refresh());
    await waitFor(() => expect(server.callsTo('GET /compatibility/menu/samarth')).toHaveLength(3));

    session = sessionBody({ compatibility: { effective: { navigation: 'marg', keyboard: 'quillmere' } } });
    await act(() => auth!.refresh());
    await waitFor(() => expect(server.callsTo('GET /compatibility/menu/marg')).toHaveLength(1));
    await waitFor(() => expect(topLabels().at(-1)).toBe('Quit'));
    expect(topLabels()[0]).toBe('Masters');
    expect(compat?.menuActions).toEqual([]);
  });
});

describe('ExperiencePrompt', () => {
  const prompting = () => sessionBody({ experience_prompt: true });

  it.each([
    ['SM-style workflow', { choice: 'samarth', coverage: 'full' }, true],
    ['Quillmere (recommended for new users)', { choice: 'quillmere' }, true],
    ['Decide later', { choice: 'later' }, false],
  ])('"%s" posts %j, reloads the session and toasts only for a change', async (title, body, toast) => {
    let session = prompting();
    const server = await mount({
      'GET /auth/me': () => ({ data: session }),
      'POST /compatibility/experience': () => {
        session = sessionBody({ experience_prompt: false });
        return { data: { data: {} } };
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: new RegExp(title.replace(/[()]/g, '\\$&')) }));
    await waitFor(() => expect(screen.queryByText('Coming from another pharmacy software?')).toBeNull());
    expect(server.callsTo('POST /compatibility/experience').map((c) => c.body)).toEqual([body]);
    await waitFor(() => expect(server.callsTo('GET /auth/me')).toHaveLength(2));
    if (toast) expect(await screen.findByText(EXPERIENCE_CHANGED)).toBeInTheDocument();
    else expect(screen.queryByText(EXPERIENCE_CHANGED)).toBeNull();
  });

  it('Esc answers "later"; a failure keeps the prompt and shows the error', async () => {
    let fail = true;
    const server = await mount({
      'GET /auth/me': { data: prompting() },
      'POST /compatibility/experience': () => (fail ? { status: 422, data: { message: 'Choose one of the offered workflows.' } } : { data: { data: {} } }),
    });
    await screen.findByText('Coming from another pharmacy software?');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(await screen.findByText('Choose one of the offered workflows.')).toBeInTheDocument();
    expect(screen.getByText('Coming from another pharmacy software?')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole('button', { name: /Decide later/ })).toBeEnabled());
    fail = false;
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByText('Coming from another pharmacy software?')).toBeNull());
    expect(server.callsTo('POST /compatibility/experience').map((c) => c.body)).toEqual([{ choice: 'later' }, { choice: 'later' }]);
    expect(screen.queryByText(EXPERIENCE_CHANGED)).toBeNull();
  });
});
