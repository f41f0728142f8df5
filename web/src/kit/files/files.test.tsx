import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { copyText, printHtml, saveBlob } from './files';

beforeEach(() => {
  vi.useFakeTimers();
  document.getElementById('print-root')?.remove();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.qvAndroid;
  document.getElementById('print-root')?.remove();
});

function addPrintRoot() {
  const area = document.createElement('div');
  area.id = 'print-root';
  document.body.appendChild(area);
  return area;
}

describe('printHtml', () => {
  it('does nothing without a print area', () => {
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    printHtml(<p>bill</p>, { pageSize: 'A5' });
    vi.runAllTimers();
    expect(print).not.toHaveBeenCalled();
    expect(document.body).not.toHaveClass('printing');
  });

  it('renders into the print area, opens the print dialog with the page rule, and cleans up', () => {
    const area = addPrintRoot();
    let seen = '';
    const print = vi.spyOn(window, 'print').mockImplementation(() => {
      seen = `${area.textContent}|${document.body.className}|${document.head.innerHTML}`;
    });
    printHtml(<p>bill 42</p>, { pageSize: 'A4' });
    expect(area.textContent).toBe('bill 42');
    vi.advanceTimersByTime(50);
    expect(print).toHaveBeenCalledTimes(1);
    expect(seen).toContain('bill 42|printing|');
    expect(seen).toContain('@page { size: A4; margin: 4mm; }');
    window.dispatchEvent(new Event('afterprint'));
    expect(area.textContent).toBe('');
    expect(document.body).not.toHaveClass('printing');
    expect(document.head.innerHTML).not.toContain('@page');
  });

  it('inside the Android app hands an A5 landscape page to the print plugin with landscape true', async () => {
    addPrintRoot();
    const print = vi.fn(async () => undefined);
    window.qvAndroid = { isNativePlatform: () => true, plugins: { RUZudev: { print } } };
    printHtml(<p>payslip</p>, { pageSize: 'A5 landscape', title: 'Payslip' });
    await vi.advanceTimersByTimeAsync(250);
    expect(print).toHaveBeenCalledTimes(1);
    const options = (print.mock.calls[0] as unknown as [{ html: string; jobName: string; landscape: boolean }])[0];
    expect(options.landscape).toBe(true);
    expect(options.jobName).toBe('Payslip');
    expect(options.html).toContain('<body class="printing"><div id="print-root"><p>payslip</p></div>');
    expect(options.html).toContain('size: A5 landscape');
    expect(document.getElementById('print-root')?.textContent).toBe('');
  });
});

describe('copyText', () => {
  it('uses the clipboard, and falls back to a hidden text area when it refuses', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    expect(await copyText('codes')).toBe(true);
    expect(writeText).toHaveBeenCalledWith('codes');

    writeText.mockRejectedValue(new DOMException('denied', 'NotAllowedError'));
    let copied = '';
    document.execCommand = vi.fn((command: string) => {
      copied = command === 'copy' ? (document.activeElement as HTMLTextAreaElement).value : '';
      return true;
    });
    expect(await copyText('fallback text')).toBe(true);
    expect(copied).toBe('fallback text');
    expect(document.querySelector('textarea')).toBeNull();

    document.execCommand = vi.fn(() => false);
    expect(await copyText('x')).toBe(false);
  });
});

describe('saveBlob', () => {
  it('clicks a temporary download link and releases the address later', () => {
    const create = vi.fn(() => 'blob:1');
    const revoke = vi.fn();
    Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke });
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(`${this.download} ${this.href}`);
    });
    saveBlob(new Blob(['x']), 'codes.txt');
    expect(clicked).toEqual(['codes.txt blob:1']);
    expect(document.querySelector('a[download]')).toBeNull();
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(2000);
    expect(revoke).toHaveBeenCalledWith('blob:1');
  });
});
