import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { pageReload } from '../../core/update';
import { DesktopUpdateBanner, WebUpdateBanner } from './UpdateBanners';

const UPDATE = { version: '1.5.3', current: '1.5.2', notes: null };

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.qvHost;
  delete window.qvAndroid;
});

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('DesktopUpdateBanner', () => {
  function host(install: () => Promise<unknown>) {
    const invoke = vi.fn((command: string) => (command === 'app_update_check' ? Promise.resolve(UPDATE) : install()));
    window.qvHost = { invoke: invoke as never };
    return invoke;
  }

  it('checks at 8 s and every 6 h, and "Later" hides it', async () => {
    const invoke = host(() => new Promise(() => {}));
    render(<DesktopUpdateBanner />);
    await tick(7_999);
    expect(invoke).not.toHaveBeenCalled();
    await tick(1);
    expect(screen.getByRole('status')).toHaveTextContent('Quillmere 1.5.3 is available (you have 1.5.2).');
    await tick(21_600_000);
    expect(invoke).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows a failed install and enables the button again', async () => {
    host(() => Promise.reject(new Error('signature mismatch')));
    render(<DesktopUpdateBanner />);
    await tick(8_000);
    fireEvent.click(screen.getByRole('button', { name: 'Install & restart' }));
    await tick(0);
    expect(screen.getByText('Update failed: signature mismatch')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Install & restart' })).toBeEnabled();
  });

  it('keeps the installing state while the host installs, and drops the update when none is left', async () => {
    let answer: (value: unknown) => void = () => {};
    host(() => new Promise((resolve) => (answer = resolve)));
    render(<DesktopUpdateBanner />);
    await tick(8_000);
    fireEvent.click(screen.getByRole('button', { name: 'Install & restart' }));
    expect(screen.getByRole('button', { name: 'Installing… the app restarts' })).toBeDisabled();
    await act(async () => answer(null));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('stays off outside the desktop host', async () => {
    render(<DesktopUpdateBanner />);
    await tick(8_000);
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('WebUpdateBanner', () => {
  it('shows a newer web version after 5 s, and reloads', async () => {
    const server = fakeServer({ 'GET /app/latest': { data: { version: '1.6.0', files: { android: 'https://x/app.apk' }, web_version: '1.5.3' } } });
    const reload = vi.spyOn(pageReload, 'reload').mockImplementation(() => {});
    render(<WebUpdateBanner />);
    await tick(5_000);
    expect(screen.getByRole('status')).toHaveTextContent('Quillmere 1.5.3 is available (you have 1.5.2).');
    expect(screen.getByRole('status')).not.toHaveTextContent('The new app downloads');
    fireEvent.click(screen.getByRole('button', { name: 'Reload to update' }));
    await tick(0);
    expect(reload).toHaveBeenCalledOnce();
    fireEvent.focus(window);
    await tick(0);
    expect(server.callsTo('GET /app/latest')).toHaveLength(2);
  });

  it.each(['1.5.2', '1.5.1'])('shows nothing for web version %s', async (web) => {
    fakeServer({ 'GET /app/latest': { data: { web_version: web } } });
    render(<WebUpdateBanner />);
    await tick(5_000);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('offers the Android package inside the app', async () => {
    fakeServer({ 'GET /app/latest': { data: { version: '1.6.0', files: { android: 'https://x/app.apk' }, web_version: '1.5.2' } } });
    const browser = { open: vi.fn() };
    window.qvAndroid = { isNativePlatform: () => true, plugins: { Browser: browser } };
    render(<WebUpdateBanner />);
    await tick(5_000);
    expect(screen.getByRole('status')).toHaveTextContent(
      'Quillmere 1.6.0 is available (you have 1.5.2). The new app downloads — open it to install.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Update app' }));
    expect(browser.open).toHaveBeenCalledWith({ url: 'https://x/app.apk' });
  });
});
