// A prescription's file: what Open, Preview and Download do with what the server answers.
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InTab } from '../../../test/signed-in';
import { AttachmentRow } from './AttachmentRow';

const answers = vi.hoisted(() => ({ next: null as null | (() => Promise<{ blob: Blob; filename?: string }>) }));
vi.mock('../../core/http', async (actual) => ({
  ...(await actual<typeof import('../../core/http')>()),
  fetchBlob: () => answers.next!(),
}));
const saved = vi.hoisted(() => vi.fn());
vi.mock('../../core/download', () => ({ saveBlob: saved }));


const PNG = { id: 3, original_name: 'scan.png', mime: 'image/png', size: 1536 };
const PDF = { id: 4, original_name: 'letter.pdf', mime: 'application/pdf', size: 400 };

let made: string[];
let revoked: string[];
let popup: { opener: unknown; closed: boolean; close: () => void; location: { href: string } };

beforeEach(() => {
  made = [];
  revoked = [];
  saved.mockReset();
  let n = 0;
  URL.createObjectURL = vi.fn(() => {
    const url = `blob:test/${++n}`;
    made.push(url);
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  popup = { opener: window, closed: false, close: () => void (popup.closed = true), location: { href: '' } };
  vi.spyOn(window, 'open').mockImplementation(() => popup as unknown as Window);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function show(file = PNG) {
  return render(
    <InTab permissions={['sales.view']}>
      <ul>
        <AttachmentRow file={file} />
      </ul>
    </InTab>,
  );
}

describe('a prescription file', () => {
  it('shows its size in kilobytes and offers no Preview for a PDF', () => {
    show(PDF);
    expect(screen.getByText('0 KB')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Preview' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Open' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Download' })).toBeInTheDocument();
  });

  it('opens an image in a window cut off from the page, and releases its address after 60 s', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    answers.next = async () => ({ blob: new Blob(['x'], { type: 'image/png' }), filename: 'scan.png' });
    show();
    expect(screen.getByText('2 KB')).toBeInTheDocument();
    await userEvent.setup({ advanceTimers: vi.advanceTimersByTime }).click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(popup.location.href).toBe('blob:test/1'));
    expect(popup.opener).toBeNull();
    expect(revoked).toEqual([]);
    await act(async () => void vi.advanceTimersByTime(60_000));
    expect(revoked).toEqual(['blob:test/1']);
  });

  it.each(['text/html', 'image/svg+xml'])('downloads an answer typed %s and never shows it', async (type) => {
    answers.next = async () => ({ blob: new Blob(['<script>1</script>'], { type }), filename: 'scan.png' });
    show();
    await userEvent.click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(saved).toHaveBeenCalledTimes(1));
    expect(popup.location.href).toBe('');
    expect(popup.closed).toBe(true);
    expect(made).toEqual([]);
    await userEvent.click(screen.getByRole('button', { name: 'Preview' }));
    await waitFor(() => expect(saved).toHaveBeenCalledTimes(2));
    expect(screen.queryByRole('img')).toBeNull();
  });

  it('closes the window when the file cannot be loaded', async () => {
    answers.next = async () => Promise.reject(null);
    show();
    await userEvent.click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(popup.closed).toBe(true));
    expect(await screen.findByText('Could not load the file')).toBeInTheDocument();
    expect(saved).not.toHaveBeenCalled();
  });

  it('previews an image and releases the address when the row goes', async () => {
    answers.next = async () => ({ blob: new Blob(['x'], { type: '' }) });
    const { unmount } = show();
    await userEvent.click(screen.getByRole('button', { name: 'Preview' }));
    expect(await screen.findByRole('img', { name: 'scan.png' })).toHaveAttribute('src', 'blob:test/1');
    expect(screen.queryByRole('button', { name: 'Preview' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Download' }));
    await waitFor(() => expect(saved).toHaveBeenCalledWith(expect.any(Blob), 'scan.png'));
    expect(revoked).toEqual([]);
    unmount();
    expect(revoked).toEqual(['blob:test/1']);
  });
});
