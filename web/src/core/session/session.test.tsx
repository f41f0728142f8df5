import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, sessionBody } from '../../../test/fake-server';
import { apiClient } from '../http';
import { setBeforeLeave } from '../bridge';
import { AuthProvider, useAuth } from './AuthProvider';
import { sessionCan } from './can';
import { leaveImpersonation, setReloadAtFirstRoute, startImpersonation } from './impersonation';
import type { Session } from './types';

function wrapper({ children }: { children?: ReactNode }) {
  return (
    <QueryClientProvider client={new QueryClient()}>
      <AuthProvider>{children}</AuthProvider>
    </QueryClientProvider>
  );
}

const reload = vi.fn();

beforeEach(() => {
  localStorage.clear();
  reload.mockReset();
  setReloadAtFirstRoute(reload);
});

afterEach(() => setBeforeLeave(null));

describe('can', () => {
  const withRights = (permissions: string[], superAdmin = false) =>
    sessionBody({ permissions, user: { id: 1, name: 'x', is_super_admin: superAdmin } }) as unknown as Session;
  it.each([
    ['any one of a list', withRights(['sales.view']), ['sales.create', 'sales.view'], true],
    ['none of a list', withRights(['sales.view']), ['sales.create', 'sales.cancel'], false],
    ['one right held', withRights(['sales.view']), 'sales.view', true],
    ['"*" allows everything', withRights(['*']), 'x.y', true],
    ['a super admin may do everything', withRights([], true), 'x.y', true],
    ['no session denies', null, 'sales.view', false],
    ['no requirement allows without a session', null, undefined, true],
    ['an empty list allows', null, [], true],
  ] as const)('%s', (_name, session, requirement, expected) => {
    expect(sessionCan(session, requirement)).toBe(expected);
  });
});

describe('AuthProvider', () => {
  it('fails outside the provider', () => {
    expect(() => renderHook(() => useAuth())).toThrow('useAuth outside AuthProvider');
  });

  it('is not loading without a token, and loads the stored token session once', async () => {
    const server = fakeServer({ 'GET /auth/me': { data: sessionBody() } });
    const none = renderHook(() => useAuth(), { wrapper });
    expect(none.result.current.loading).toBe(false);
    expect(none.result.current.session).toBeNull();
    none.unmount();

    localStorage.setItem('qv.token', 'tok');
    const { result } = renderHook(() => useAuth(), { wrapper });
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.session?.user.name).toBe('Asha Rao');
    expect(server.callsTo('GET /auth/me')).toHaveLength(1);
    expect(localStorage.getItem('qv.branch')).toBe('3');
  });

  it('keeps a stored branch on refresh; a fresh sign-in overwrites it', async () => {
    fakeServer({
      'GET /auth/me': { data: sessionBody() },
      'POST /auth/login': { data: { ...sessionBody({ branch: { id: 9, name: 'North' } }), token: 'new-token' } },
    });
    localStorage.setItem('qv.token', 'tok');
    localStorage.setItem('qv.branch', '5');
    const { result } = renderHook(() => useAuth(), { wrapper });
    await waitFor(() => expect(result.current.session).not.toBeNull());
    expect(localStorage.getItem('qv.branch')).toBe('5');

    await act(() => result.current.login('asha@example.com', 'pw', ''));
    expect(localStorage.getItem('qv.branch')).toBe('9');
    expect(localStorage.getItem('qv.token')).toBe('new-token');
    expect(result.current.session).not.toHaveProperty('token');
  });

  it('clears the session on an unauthorised answer', async () => {
    let alive = true;
    fakeServer({
      'GET /auth/me': () => (alive ? { data: sessionBody() } : { status: 401, data: { message: 'Unauthenticated.' } }),
    });
    localStorage.setItem('qv.token', 'tok');
    const { result } = renderHook(() => useAuth(), { wrapper });
    await waitFor(() => expect(result.current.session).not.toBeNull());
    alive = false;
    await act(() => result.current.refresh().catch(() => {}));
    expect(result.current.session).toBeNull();
    expect(localStorage.getItem('qv.token')).toBeNull();
  });

  it('signs out after the leave step, ends the session even when the request fails, and stays when told to', async () => {
    const server = fakeServer({ 'GET /auth/me': { data: sessionBody() }, 'POST /auth/logout': 'no-answer' });
    localStorage.setItem('qv.token', 'tok');
    const { result } = renderHook(() => useAuth(), { wrapper });
    await waitFor(() => expect(result.current.session).not.toBeNull());

    const hook = vi.fn(async () => false);
    setBeforeLeave(hook);
    await act(() => result.current.logout());
    expect(hook).toHaveBeenCalledWith('logout');
    expect(server.callsTo('POST /auth/logout')).toHaveLength(0);
    expect(result.current.session).not.toBeNull();

    hook.mockResolvedValue(true);
    await act(() => result.current.logout());
    expect(server.callsTo('POST /auth/logout')).toHaveLength(1);
    expect(result.current.session).toBeNull();
    expect(localStorage.getItem('qv.token')).toBeNull();
  });

  it('switches the branch: stores it and loads the session again', async () => {
    const server = fakeServer({ 'GET /auth/me': { data: sessionBody() } });
    localStorage.setItem('qv.token', 'tok');
    const { result } = renderHook(() => useAuth(), { wrapper });
    await waitFor(() => expect(result.current.session).not.toBeNull());
    await act(() => result.current.switchBranch(4));
    expect(localStorage.getItem('qv.branch')).toBe('4');
    expect(server.callsTo('GET /auth/me').at(-1)?.headers.get('X-Branch-Id')).toBe('4');
  });

  it('a sign-in without a branch drops the branch a previous user left behind', async () => {
    fakeServer({
      'POST /auth/login': {
        data: { ...sessionBody({ company: null, branch: null, user: { id: 1, name: 'Staff', is_super_admin: true } }), token: 'staff' },
      },
    });
    localStorage.setItem('qv.branch', '1');
    const { result } = renderHook(() => useAuth(), { wrapper });
    await act(() => result.current.login('owner@example.com', 'pw', ''));
    expect(localStorage.getItem('qv.token')).toBe('staff');
    expect(localStorage.getItem('qv.branch')).toBeNull();
  });

  it('tells platform staff outside a shop apart', async () => {
    fakeServer({
      'GET /auth/me': { data: sessionBody({ company: null, user: { id: 1, name: 'Staff', is_super_admin: true } }) },
    });
    localStorage.setItem('qv.token', 'tok');
    const { result } = renderHook(() => useAuth(), { wrapper });
    await waitFor(() => expect(result.current.session).not.toBeNull());
    expect(result.current.isPlatformAdmin).toBe(true);
  });
});

describe('impersonation', () => {
  it('keeps the first staff token across two impersonations; leaving restores it and drops the branch', () => {
    localStorage.setItem('qv.token', 'staff');
    localStorage.setItem('qv.branch', '2');
    startImpersonation('shop-a', 'Alpha Medicals');
    expect(localStorage.getItem('qv.token.super')).toBe('staff');
    expect(localStorage.getItem('qv.branch')).toBeNull();
    localStorage.setItem('qv.branch', '8');
    startImpersonation('shop-b', 'Beta Pharma');
    expect(localStorage.getItem('qv.token')).toBe('shop-b');
    expect(localStorage.getItem('qv.token.super')).toBe('staff');
    expect(localStorage.getItem('qv.impersonating')).toBe('Beta Pharma');
    expect(reload).toHaveBeenCalledTimes(2);

    expect(leaveImpersonation()).toBe(true);
    expect(localStorage.getItem('qv.token')).toBe('staff');
    for (const key of ['qv.token.super', 'qv.impersonating', 'qv.branch']) expect(localStorage.getItem(key)).toBeNull();
    expect(leaveImpersonation()).toBe(false);
    expect(reload).toHaveBeenCalledTimes(3);
  });

  // Once the page is on its way back to the console, an answer to a request of the shop
  // session it gave up leaves the staff token to the next page.
  it.each([
    ['a 401 after "Return to Super Admin"', async (logout: () => Promise<void>) => {
      await logout();
      await expect(apiClient.get('/customers')).rejects.toThrow();
    }],
    ['the return after a 401 has already gone back', async (logout: () => Promise<void>) => {
      await expect(apiClient.get('/customers')).rejects.toThrow();
      await logout();
    }],
  ])('%s keeps the staff token', async (_name, steps) => {
    fakeServer({ 'GET /auth/me': { data: sessionBody() }, 'POST /auth/logout': { data: {} }, 'GET /customers': { status: 401, data: {} } });
    localStorage.setItem('qv.token', 'shop');
    localStorage.setItem('qv.token.super', 'staff');
    const { result } = renderHook(() => useAuth(), { wrapper });
    await waitFor(() => expect(result.current.loading).toBe(false));
    await act(() => steps(() => result.current.logout()));
    expect(localStorage.getItem('qv.token')).toBe('staff');
    expect(localStorage.getItem('qv.token.super')).toBeNull();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('an unauthorised answer while impersonating goes back to the staff token', async () => {
    fakeServer({ 'GET /auth/me': { status: 401, data: {} } });
    localStorage.setItem('qv.token', 'shop');
    localStorage.setItem('qv.token.super', 'staff');
    const { result } = renderHook(() => useAuth(), { wrapper });
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(localStorage.getItem('qv.token')).toBe('staff');
    expect(reload).toHaveBeenCalled();
  });
});
