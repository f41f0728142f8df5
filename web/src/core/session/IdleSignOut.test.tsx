import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, sessionBody } from '../../../test/fake-server';
import { setBeforeLeave } from '../bridge';
import { AuthProvider, useAuth } from './AuthProvider';
import { IdleSignOut } from './IdleSignOut';

function Probe() {
  const { session } = useAuth();
  return <div data-testid="who">{session ? session.user.name : 'signed out'}</div>;
}

async function mountSignedIn(minutes: number) {
  const server = fakeServer({
    'GET /auth/me': { data: sessionBody({ security: { idle_timeout_minutes: minutes } }) },
    'GET /auth/2fa': { data: { data: { enabled: false } } },
    'POST /auth/logout': { data: { message: 'Signed out.' } },
  });
  localStorage.setItem('qv.token', 'tok');
  render(
    <QueryClientProvider client={new QueryClient()}>
      <AuthProvider>
        <Probe />
        <IdleSignOut />
      </AuthProvider>
    </QueryClientProvider>,
  );
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(screen.getByTestId('who')).toHaveTextContent('Asha Rao');
  return server;
}

const seconds = (n: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(n * 1000);
  });

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setBeforeLeave(null);
});

describe('idle sign-out', () => {
  it('warns from 48 s of a 1-minute limit, counts down, and signs out at 60 s without the leave step', async () => {
    const leave = vi.fn(async () => true);
    setBeforeLeave(leave);
    const server = await mountSignedIn(1);
    await seconds(47);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await seconds(1);
    expect(screen.getByRole('alertdialog')).toHaveTextContent('You will be signed out in 12s because of inactivity.');
    await seconds(1);
    expect(screen.getByRole('alertdialog')).toHaveTextContent('in 11s');
    await seconds(11);
    expect(screen.getByTestId('who')).toHaveTextContent('signed out');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(server.callsTo('POST /auth/logout')).toHaveLength(1);
    expect(leave).not.toHaveBeenCalled();
  });

  it('"Stay signed in" hides the warning, sends a keep-alive and starts the count again', async () => {
    const server = await mountSignedIn(1);
    await seconds(50);
    const before = server.callsTo('GET /auth/2fa').length;
    fireEvent.click(screen.getByRole('button', { name: 'Stay signed in' }));
    await seconds(0);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(server.callsTo('GET /auth/2fa')).toHaveLength(before + 1);
    await seconds(47);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByTestId('who')).toHaveTextContent('Asha Rao');
  });

  it('sends keep-alives at most every 300 s while the user is active (30-minute limit)', async () => {
    const server = await mountSignedIn(30);
    const times: number[] = [];
    const start = Date.now();
    for (let i = 0; i < 120; i++) {
      fireEvent.keyDown(window, { key: 'a' });
      const before = server.callsTo('GET /auth/2fa').length;
      await seconds(10);
      if (server.callsTo('GET /auth/2fa').length > before) times.push(Date.now() - start);
    }
    expect(times.length).toBeGreaterThanOrEqual(3);
    for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1]).toBeGreaterThanOrEqual(300_000);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('stays signed in while another page of the browser reports activity', async () => {
    await mountSignedIn(1);
    for (let i = 0; i < 12; i++) {
      await seconds(10);
      localStorage.setItem('qv.lastActivity', String(Date.now()));
    }
    expect(screen.getByTestId('who')).toHaveTextContent('Asha Rao');
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it.each([
    ['zero', '0'],
    ['not a number', 'soon'],
    ['unreadable', null],
  ])('signs out on its own activity time when the shared time is %s', async (_name, value) => {
    await mountSignedIn(1);
    if (value === null) {
      const read = Storage.prototype.getItem;
      vi.spyOn(Storage.prototype, 'getItem').mockImplementation(function (this: Storage, key: string) {
        if (key === 'qv.lastActivity') throw new DOMException('denied', 'SecurityError');
        return read.call(this, key);
      });
    } else {
      localStorage.setItem('qv.lastActivity', value);
    }
    await seconds(59);
    expect(screen.getByTestId('who')).toHaveTextContent('Asha Rao');
    await seconds(1);
    expect(screen.getByTestId('who')).toHaveTextContent('signed out');
  });
});
