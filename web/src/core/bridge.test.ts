// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { listenHost, printRaw } from './bridge';

function catchDownloads() {
  const saved: Array<{ name: string; blob: Blob }> = [];
  let last: Blob | null = null;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    last = blob as Blob;
    return 'blob:x';
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    saved.push({ name: this.download, blob: last! });
  });
  return saved;
}

afterEach(() => {
  vi.restoreAllMocks();
  delete window.qvHost;
  delete window.qvHostLink;
});

describe('printRaw', () => {
  it('downloads outside the desktop host', async () => {
    const saved = catchDownloads();
    expect(await printRaw('SIZE 50 mm', 'labels.prn', 'TSC')).toBe('downloaded');
    expect(saved.map((s) => [s.name, s.blob.type])).toEqual([['labels.prn', 'text/plain;charset=utf-8']]);
  });

  it('sends the UTF-8 bytes as base64 to the named printer', async () => {
    const saved = catchDownloads();
    const invoke = vi.fn().mockResolvedValue(null);
    window.qvHost = { core: { invoke } };
    expect(await printRaw('₹', 'labels.prn', 'TSC')).toBe('sent');
    expect(invoke).toHaveBeenCalledWith('print_raw', { printer: 'TSC', data: '4oK5' });
    expect(saved).toEqual([]);
  });

  it('downloads the same file when the printer refuses the job', async () => {
    const saved = catchDownloads();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    window.qvHostLink = { invoke: vi.fn().mockRejectedValue(new Error('printer offline')) };
    expect(await printRaw('^XA^XZ', 'labels.zpl')).toBe('downloaded');
    expect(warn).toHaveBeenCalledWith('print_raw failed, downloading instead', expect.any(Error));
    expect(saved.map((s) => [s.name, s.blob.type])).toEqual([['labels.zpl', 'text/plain;charset=utf-8']]);
  });
});

describe('listenHost', () => {
  it('answers nothing outside the host, else the removal function of the registration', async () => {
    expect(await listenHost('qv-close-requested', () => {})).toBeUndefined();
    const off = vi.fn();
    const listen = vi.fn().mockResolvedValue(off);
    window.qvHost = { event: { listen } };
    const callback = () => {};
    expect(await listenHost('qv-close-requested', callback)).toBe(off);
    expect(listen).toHaveBeenCalledWith('qv-close-requested', callback);
  });
});
