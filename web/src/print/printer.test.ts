// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { hex } from '../../test/escpos/decoder';
import { printerFor } from '../../test/escpos/receipts';
import {
  DEFAULT_PRINTER_SETTINGS,
  canPrintDirect,
  resolvePrinterSettings,
  shouldKickDrawer,
} from './printer-settings';
import { NEEDS_DESKTOP_MESSAGE, listPrinters, openCashDrawer, sendToPrinter } from './printer-host';

function installHost(answer: (command: string, args?: Record<string, unknown>) => unknown) {
  const calls: Array<{ command: string; args?: Record<string, unknown> }> = [];
  window.qvHost = {
    invoke: (async (command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args });
      return answer(command, args);
    }) as never,
  };
  return calls;
}

afterEach(() => {
  delete window.qvHost;
});

describe('resolvePrinterSettings', () => {
  it('overlays the stored keys on the defaults and reads numbers given as text', () => {
    expect(resolvePrinterSettings({})).toEqual(DEFAULT_PRINTER_SETTINGS);
    expect(resolvePrinterSettings({ printers: 'junk' })).toEqual(DEFAULT_PRINTER_SETTINGS);
    expect(
      resolvePrinterSettings({
        printers: { mode: 'network', paper: '58', port: '9101', feed_lines: '', drawer_pin: '1', print_qr: false, host: null, extra: 1 },
      }),
    ).toEqual({ ...DEFAULT_PRINTER_SETTINGS, mode: 'network', paper: 58, port: 9101, feed_lines: 0, drawer_pin: 1, print_qr: false });
  });
});

describe('shouldKickDrawer and canPrintDirect', () => {
  const pay = (mode: string, amount: number) => ({ payments: [{ mode, amount, reference: null }] });

  it.each([
    ['cash', pay('cash', 0), false],
    ['cash', pay('CASH', 10), true],
    ['cash', pay('upi', 10), false],
    ['every', pay('upi', 10), true],
    ['every', { payments: [] }, true],
    ['manual', pay('cash', 10), false],
  ])('under %s with %j kicks: %s', (drawer, doc, kick) => {
    expect(shouldKickDrawer(doc, { drawer })).toBe(kick);
  });

  it('prints direct only inside the desktop app and not in browser mode', () => {
    expect(canPrintDirect({ mode: 'network' })).toBe(false);
    installHost(() => null);
    expect(canPrintDirect({ mode: 'network' })).toBe(true);
    expect(canPrintDirect({ mode: 'direct' })).toBe(true);
    expect(canPrintDirect({ mode: 'browser' })).toBe(false);
  });
});

describe('sendToPrinter', () => {
  it.each([
    [{ port: '9101' }, 9101],
    [{ port: 0 }, 9100],
    [{ port: '' }, 9100],
    [{ port: null }, 9100],
  ])('hands a network job to print_tcp with the port as a number (%j)', async (port, expected) => {
    const calls = installHost(() => null);
    await sendToPrinter(Uint8Array.of(0x1b, 0x40, 0x41), printerFor({ mode: 'network', host: '127.0.0.1', ...port }));
    expect(calls).toEqual([{ command: 'print_tcp', args: { host: '127.0.0.1', port: expected, data: 'G0BB' } }]);
    expect(Object.keys(calls[0].args ?? {})).toEqual(['host', 'port', 'data']);
  });

  it('hands other modes to print_raw with the job name', async () => {
    const calls = installHost(() => null);
    await sendToPrinter(Uint8Array.of(0xff), printerFor({ mode: 'direct', printer_name: 'TM-T82' }));
    expect(calls).toEqual([{ command: 'print_raw', args: { printer: 'TM-T82', data: '/w==', jobName: 'Quillmere bill' } }]);
  });

  it('encodes a long stream of every byte value as one base64 text', async () => {
    const calls = installHost(() => null);
    const bytes = new Uint8Array(100_001);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 0xff;
    await sendToPrinter(bytes, printerFor({ mode: 'direct' }));
    const data = calls[0].args?.data as string;
    expect(data).toBe(Buffer.from(bytes).toString('base64'));
    expect(data.slice(0, -2)).not.toContain('=');
  });

  it('fails with the host text, and without the host with its own', async () => {
    installHost(() => Promise.reject('port 80 not allowed - network printers use RAW port 9100 (9100–9199)'));
    await expect(sendToPrinter(Uint8Array.of(1), printerFor({ mode: 'network', port: 80 }))).rejects.toThrow(
      'port 80 not allowed - network printers use RAW port 9100 (9100–9199)',
    );
    delete window.qvHost;
    await expect(sendToPrinter(Uint8Array.of(1), printerFor({ mode: 'network' }))).rejects.toThrow(NEEDS_DESKTOP_MESSAGE);
    await expect(openCashDrawer(printerFor({}))).rejects.toThrow('Direct printing needs the Quillmere desktop app.');
  });

  it('opens the drawer with a pulse alone', async () => {
    const calls = installHost(() => null);
    await openCashDrawer(printerFor({ mode: 'direct', drawer_pin: '1', codepage: 'pc437' }));
    const bytes = Buffer.from(calls[0].args?.data as string, 'base64');
    expect(hex(bytes)).toBe('1B 40 1B 74 13 1B 70 01 19 FA');
  });
});

describe('listPrinters', () => {
  it('answers an empty list outside the desktop app and the host list inside', async () => {
    expect(await listPrinters()).toEqual([]);
    const answer = vi.fn(() => [{ name: 'TM-T82', is_default: true }, { name: 'Label' }, null]);
    installHost(answer);
    expect(await listPrinters()).toEqual([
      { name: 'TM-T82', is_default: true },
      { name: 'Label', is_default: false },
    ]);
  });
});
