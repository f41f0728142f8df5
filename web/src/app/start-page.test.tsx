import { act, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../test/fake-server';
import { createQueryClient } from './query-client';
import { startPage } from './start-page';

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  fakeServer({ 'GET /auth/shop': { status: 404, data: {} } });
});

afterEach(() => {
  vi.useRealTimers();
  delete window.qvHost;
  document.body.innerHTML = '';
});

describe('startPage', () => {
  it('inside the desktop host shows the starting screen from 900 ms until the host answers, then the page', async () => {
    let answer: (value: unknown) => void = () => {};
    window.qvHost = { core: { invoke: (() => new Promise((resolve) => (answer = resolve))) as never } };
    const root = document.createElement('div');
    document.body.appendChild(root);
    window.location.hash = '#/login';
    const started = startPage(root);
    await vi.advanceTimersByTimeAsync(899);
    expect(root.textContent).toBe('');
    await vi.advanceTimersByTimeAsync(1);
    expect(root.textContent).toContain('Starting the shop server…');
    expect(root.textContent).toContain('Quillmere checks the server on this computer and starts it if needed.');
    await vi.advanceTimersByTimeAsync(1100);
    await act(async () => {
      answer({ status: 'running', url: 'http://127.0.0.1:786', server_id: 'srv' });
      await started;
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(root.textContent).not.toContain('Starting the shop server…');
    expect(screen.getByRole('heading', { name: 'Quillmere' })).toBeInTheDocument();
    expect(localStorage.getItem('qv.server')).toBe('http://127.0.0.1:786');
  });
});

describe('query defaults', () => {
  it('never retries a 4xx answer and retries anything else once', () => {
    const retry = createQueryClient().getDefaultOptions().queries?.retry as (n: number, e: unknown) => boolean;
    const failure = (status?: number) => (status ? { response: { status } } : new Error('Network Error'));
    expect(retry(0, failure(404))).toBe(false);
    expect(retry(0, failure(422))).toBe(false);
    expect(retry(0, failure(500))).toBe(true);
    expect(retry(1, failure(500))).toBe(false);
    expect(retry(0, failure())).toBe(true);
    expect(createQueryClient().getDefaultOptions().queries).toMatchObject({ staleTime: 30_000, refetchOnWindowFocus: false });
  });
});
