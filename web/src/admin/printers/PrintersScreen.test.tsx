// The printers screen against a fake Shop Server and a fake desktop host: the form by mode, the
// test receipt and drawer pulse of unsaved settings, the port as typed, a failed printer list.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { decodeEscPos, hex } from '../../../test/escpos/decoder';
import { printerFor, SHOP } from '../../../test/escpos/receipts';
import { fakeServer, sessionBody, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { formPort, testReceiptBytes } from './printers-form';
import PrintersScreen, { BROWSER_WARNING } from './PrintersScreen';


const STORED = {
  mode: 'direct',
  paper: 80,
  printer_name: 'Receipt',
  host: '',
  port: 9100,
  auto_cut: true,
  cut: 'partial',
  drawer: 'cash',
  drawer_pin: 0,
  codepage: 'pc858',
  feed_lines: 4,
  print_qr: true,
  label_printer: 'Label',
};

type HostCall = { command: string; args?: Record<string, unknown> };

function installHost(answer: (command: string) => unknown): HostCall[] {
  const calls: HostCall[] = [];
  window.qvHost = {
    invoke: (async (command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args });
      return answer(command);
    }) as never,
  };
  return calls;
}

afterEach(() => {
  delete window.qvHost;
});

function setup(routes: Record<string, Route> = {}, stored: Record<string, unknown> = STORED) {
  const server = fakeServer({
    'GET /integrations/printers': { data: { data: stored } },
    'PUT /integrations/printers': (call) => ({ data: { data: call.body } }),
    'GET /auth/me': { data: sessionBody({ permissions: ['integrations.manage'] }) },
    ...routes,
  });
  render(
    <InTab permissions={['integrations.manage']}>
      <PrintersScreen />
    </InTab>,
  );
  return server;
}

const bytesOf = (call: HostCall | undefined) => Uint8Array.from(atob(String(call?.args?.data)), (c) => c.charCodeAt(0));

describe('printers form rules', () => {
  it.each([
    ['', 9100],
    ['  ', 9100],
    ['abc', 9100],
    ['91o0', 9100],
    ['0', 9100],
    ['70000', 9100],
    ['9101', 9101],
    [' 9150 ', 9150],
    ['80', 80], // the server refuses it under `port`
  ])('port %j → %i', (text, port) => {
    expect(formPort(text)).toBe(port);
  });

  it('a 58 mm test receipt: 32 columns, the banner, three lines, the full totals, no drawer pulse', () => {
    const printer = printerFor({ paper: 58, drawer: 'every', drawer_pin: 1 });
    const bytes = testReceiptBytes(printer, SHOP);
    const { ops, lines } = decodeEscPos(bytes);
    expect(Math.max(...lines.map((l) => l.length))).toBe(32);
    expect(lines).toContain('-'.repeat(32));
    expect(lines).toContain('TEST PRINT');
    expect(lines.filter((l) => /^ {2}B:/.test(l))).toHaveLength(3);
    expect(lines.some((l) => l.startsWith('Paracip 650'))).toBe(true);
    expect(lines.some((l) => l.startsWith('Cotton Roll'))).toBe(false);
    expect(lines.find((l) => l.startsWith('Gross'))).toMatch(/5,491\.45$/);
    expect(lines.find((l) => l.startsWith('NET'))).toMatch(/Rs 5,491\.00$/);
    expect(lines.some((l) => l.startsWith('Bill: SALE-2026-'))).toBe(true);
    expect(ops.some((op) => op.op === 'drawer')).toBe(false);
    expect(hex(bytes)).not.toContain('1B 70');
  });
});

describe('PrintersScreen', () => {
  it('network mode shows host and port and keeps the printer name; an empty port saves 9100', async () => {
    const server = setup();
    fireEvent.change(await screen.findByDisplayValue(/^Direct ESC\/POS/), { target: { value: 'network' } });
    expect(screen.queryByPlaceholderText('Default printer')).toBeNull();
    fireEvent.change(screen.getByPlaceholderText('192.168.1.50'), { target: { value: '10.0.0.7' } });
    fireEvent.change(screen.getByLabelText('Port'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Printer settings saved.')).toBeTruthy();
    expect(server.callsTo('PUT /integrations/printers')[0].body).toEqual({ ...STORED, mode: 'network', host: '10.0.0.7', port: 9100 });
    expect((screen.getByLabelText('Port') as HTMLInputElement).value).toBe('9100');
    await waitFor(() => expect(server.callsTo('GET /auth/me')).toHaveLength(1));
  });

  it('a refused port shows under the field and the form is kept', async () => {
    setup(
      {
        'PUT /integrations/printers': {
          status: 422,
          data: { message: 'The given data was invalid.', errors: { port: ['The port must be a whole number from 9100 to 9199.'] } },
        },
      },
      { ...STORED, mode: 'network', host: '10.0.0.7' },
    );
    const port = (await screen.findByLabelText('Port')) as HTMLInputElement;
    fireEvent.change(port, { target: { value: '80' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findAllByText('The port must be a whole number from 9100 to 9199.')).toHaveLength(2);
    expect(port.value).toBe('80');
    expect((screen.getByPlaceholderText('192.168.1.50') as HTMLInputElement).value).toBe('10.0.0.7');
  });

  it('in a browser, direct mode warns and offers no test buttons; the list hint stands in', async () => {
    setup();
    expect(await screen.findByText(BROWSER_WARNING)).toBeTruthy();
    expect(screen.getByText('Printer list is available in the desktop app')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Print test receipt' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Open drawer now' })).toBeNull();
    fireEvent.change(screen.getByDisplayValue(/^Direct ESC\/POS/), { target: { value: 'browser' } });
    expect(screen.queryByText(BROWSER_WARNING)).toBeNull();
  });

  it('in the desktop app: the printers as suggestions, the test receipt and the drawer pulse of unsaved settings', async () => {
    const host = installHost((command) =>
      command === 'list_printers' ? [{ name: 'Receipt', is_default: true }, { name: 'Label', is_default: false }] : null,
    );
    const server = setup();
    await screen.findByRole('button', { name: 'Print test receipt' });
    expect(screen.queryByText(BROWSER_WARNING)).toBeNull();
    await waitFor(() => expect(document.querySelectorAll('#qv-printers option')).toHaveLength(2));
    expect(document.querySelector('#qv-printers option')?.getAttribute('label')).toBe('default');

    fireEvent.change(screen.getByDisplayValue('80 mm (3 inch)'), { target: { value: '58' } });
    fireEvent.click(screen.getByRole('button', { name: 'Print test receipt' }));
    expect(await screen.findByText('Test receipt sent.')).toBeTruthy();
    const test = host.find((c) => c.command === 'print_raw');
    expect(test?.args?.printer).toBe('Receipt');
    const receipt = decodeEscPos(bytesOf(test));
    expect(receipt.lines).toContain('TEST PRINT');
    expect(Math.max(...receipt.lines.map((l) => l.length))).toBe(32);

    fireEvent.change(screen.getByDisplayValue('Pin 2 (most drawers)'), { target: { value: '1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Open drawer now' }));
    expect(await screen.findByText('Drawer pulse sent.')).toBeTruthy();
    expect(hex(bytesOf(host.filter((c) => c.command === 'print_raw')[1]))).toBe('1B 40 1B 74 13 1B 70 01 19 FA');
    expect(server.callsTo('PUT /integrations/printers')).toHaveLength(0);
  });

  it('a failed printer list shows its text and the form stays usable; a host failure is shown', async () => {
    installHost((command) => {
      throw new Error(command === 'list_printers' ? 'CUPS is not running' : 'Printer "Receipt" is offline');
    });
    const server = setup();
    expect(await screen.findByText('CUPS is not running')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open drawer now' }));
    expect(await screen.findByText('Printer "Receipt" is offline')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('TSC TE244'), { target: { value: 'TSC TE210' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(server.callsTo('PUT /integrations/printers')).toHaveLength(1));
    expect(server.callsTo('PUT /integrations/printers')[0].body).toMatchObject({ label_printer: 'TSC TE210' });
  });
});
