import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ensureLocalServer, type LocalServerStatus } from './local-server';
import { ScreenErrorBoundary } from './ScreenErrorBoundary';
import { isStaleModuleError, reloadForStaleModule, setPageReloader } from './stale-module';

function hostAnswering(answer: LocalServerStatus | Error, afterMs = 0) {
  const invoke = vi.fn(
    (_command: string, _args?: Record<string, unknown>) =>
      new Promise((resolve, reject) => setTimeout(() => (answer instanceof Error ? reject(answer) : resolve(answer)), afterMs)),
  );
  window.qvHost = { core: { invoke: invoke as never } };
  return invoke;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.qvHost;
});

describe('ensureLocalServer', () => {
  it('asks for the local server with no expected id and a 45 s wait, then takes its id and address', async () => {
    localStorage.setItem('qv.server', 'http://localhost:786/');
    const invoke = hostAnswering({ status: 'running', url: 'http://127.0.0.1:7861', server_id: 'srv-1' });
    const run = ensureLocalServer(() => {});
    await vi.runAllTimersAsync();
    expect((await run)?.status).toBe('running');
    expect(invoke).toHaveBeenCalledWith('local_server_ensure', { expected: null, waitSecs: 45 });
    expect(localStorage.getItem('qv.localServer.id')).toBe('srv-1');
    expect(localStorage.getItem('qv.server')).toBe('http://127.0.0.1:7861');
  });

  it('keeps the stored address when the answer names the same server, and sends the known id', async () => {
    localStorage.setItem('qv.server', 'HTTP://127.0.0.1:7861/');
    localStorage.setItem('qv.localServer.id', 'srv-1');
    const invoke = hostAnswering({ status: 'running', url: 'http://127.0.0.1:7861', server_id: 'srv-1' });
    const run = ensureLocalServer(() => {});
    await vi.runAllTimersAsync();
    await run;
    expect(invoke).toHaveBeenCalledWith('local_server_ensure', { expected: 'srv-1', waitSecs: 45 });
    expect(localStorage.getItem('qv.server')).toBe('HTTP://127.0.0.1:7861/');
  });

  it.each([
    ['a cloud server', { 'qv.server': 'https://shop.cloud.example' }],
    ['no server and a shop-network server', { 'qv.lan': 'http://192.168.1.20:786' }],
  ])('makes no call for %s', async (_name, stored) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    const invoke = hostAnswering({ status: 'running', url: 'http://127.0.0.1:786' });
    expect(await ensureLocalServer(() => {})).toBeUndefined();
    expect(invoke).not.toHaveBeenCalled();
  });

  it('stores a started server when nothing was stored; never replaces a non-local address', async () => {
    hostAnswering({ status: 'started', url: 'http://127.0.0.1:786', server_id: '' });
    const run = ensureLocalServer(() => {});
    await vi.runAllTimersAsync();
    await run;
    expect(localStorage.getItem('qv.server')).toBe('http://127.0.0.1:786');
    expect(localStorage.getItem('qv.localServer.id')).toBeNull();
  });

  it('does nothing outside the desktop host, and a refused call gives nothing', async () => {
    expect(await ensureLocalServer(() => {})).toBeUndefined();
    hostAnswering(new Error('Command local_server_ensure not allowed by ACL'));
    const run = ensureLocalServer(() => {});
    await vi.runAllTimersAsync();
    expect(await run).toBeUndefined();
  });

  it.each([
    [400, false],
    [2000, true],
  ])('an answer after %i ms shows the starting screen: %s', async (afterMs, shows) => {
    hostAnswering({ status: 'running', url: 'http://127.0.0.1:786' }, afterMs);
    const slow = vi.fn();
    const run = ensureLocalServer(slow);
    await vi.advanceTimersByTimeAsync(899);
    expect(slow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(slow).toHaveBeenCalledTimes(shows ? 1 : 0);
    await vi.runAllTimersAsync();
    await run;
    expect(slow).toHaveBeenCalledTimes(shows ? 1 : 0);
  });
});

describe('stale modules', () => {
  it.each([
    ['Failed to fetch dynamically imported module: http://x/a.js', true],
    ['importing a module script failed.', true],
    ['error loading dynamically imported module', true],
    ['Unable to preload CSS for /assets/a.css', true],
    ['Cannot read properties of undefined', false],
  ])('%s → %s', (text, stale) => {
    expect(isStaleModuleError(new Error(text))).toBe(stale);
    expect(isStaleModuleError(text)).toBe(stale);
  });

  function Broken({ error }: { error: Error }): never {
    throw error;
  }

  const stale = new Error('Failed to fetch dynamically imported module: /assets/Sales-1.js');

  it.each([
    [10_000, 1],
    [20_000, 2],
  ])('two failures %i ms apart reload the page %i time(s) and offer "Reload now"', (gap, reloads) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const reload = vi.fn();
    setPageReloader(reload);
    vi.setSystemTime(new Date('2026-12-17T10:00:00Z'));
    const first = render(
      <ScreenErrorBoundary>
        <Broken error={stale} />
      </ScreenErrorBoundary>,
    );
    expect(reload).toHaveBeenCalledTimes(1);
    first.unmount();
    vi.setSystemTime(Date.now() + gap);
    render(
      <ScreenErrorBoundary>
        <Broken error={stale} />
      </ScreenErrorBoundary>,
    );
    expect(reload).toHaveBeenCalledTimes(reloads);
    expect(screen.getByText('A new version of Quillmere is available.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Reload now' }));
    expect(reload).toHaveBeenCalledTimes(reloads + 1);
  });

  it('reads an unreadable last reload time as never', () => {
    const reload = vi.fn();
    setPageReloader(reload);
    sessionStorage.setItem('qv.chunkReloadAt', 'garbage');
    expect(reloadForStaleModule()).toBe(true);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('shows a crashed screen with its message and renders it again on "Try again"', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    function Flaky() {
      if (fail) throw new Error('boom');
      return <p>fine now</p>;
    }
    render(
      <ScreenErrorBoundary>
        <Flaky />
      </ScreenErrorBoundary>,
    );
    expect(screen.getByText('This screen crashed.')).toBeInTheDocument();
    expect(screen.getByText('boom')).toHaveClass('mono', 'small');
    fail = false;
    act(() => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
    expect(screen.getByText('fine now')).toBeInTheDocument();
  });
});
