import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/http';
import type { PrintOptions } from '../kit/files/files';
import { SAMPLE_BILL } from './bill-format';
import type { PrintDoc } from './print-doc';
import { clearTemplateCache, fetchPrintTemplate, withPrintJob } from './print-jobs';
import { defaultFormat, defaultKind, forgetKickedSales, printDocument, type PrintPlace } from './usePrint';

const printed: Array<{ element: ReactElement; options: PrintOptions }> = [];
vi.mock('../kit/files/files', () => ({
  printHtml: (element: ReactElement, options: PrintOptions = {}) => {
    printed.push({ element, options });
  },
}));

type Call = { command: string; args?: Record<string, unknown> };
let hostCalls: Call[] = [];
let hostFails = 0;

function installHost() {
  hostCalls = [];
  window.qvHost = {
    invoke: (async (command: string, args?: Record<string, unknown>) => {
      hostCalls.push({ command, args });
      if (hostFails > 0) {
        hostFails -= 1;
        throw 'cannot connect to printer 127.0.0.1:9101 (127.0.0.1: Connection refused (error 111))';
      }
      return null;
    }) as never,
  };
}

function bytesOf(call: Call): number[] {
  const binary = atob(String(call.args?.data ?? ''));
  return Array.from(binary, (ch) => ch.charCodeAt(0));
}

/** Drawer pulses (ESC p) the printer received in successful sends. */
function pulsesDelivered(calls: Call[], failedFirst = 0): number {
  let count = 0;
  calls.slice(failedFirst).forEach((call) => {
    const bytes = bytesOf(call);
    for (let i = 0; i + 1 < bytes.length; i++) if (bytes[i] === 0x1b && bytes[i + 1] === 0x70) count++;
  });
  return count;
}

function place(settings: Record<string, unknown>): PrintPlace {
  return {
    company: { id: 1, name: 'Demo Pharmacy', gstin: '27AAAAA0000A1Z5', settings },
    branch: { id: 1, name: 'Main' },
  };
}

const networkPrinter = { printers: { mode: 'network', host: '127.0.0.1', port: 9101, drawer: 'cash' } };

function cashSale(id: number, extra: Partial<PrintDoc> = {}): PrintDoc {
  return { ...SAMPLE_BILL, sale_id: id, print_count: 0, payments: [{ mode: 'cash', amount: 5491, reference: null }], ...extra };
}

let post: ReturnType<typeof vi.spyOn>;
let put: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  printed.length = 0;
  hostFails = 0;
  forgetKickedSales();
  post = vi.spyOn(apiClient, 'post').mockResolvedValue({ data: { data: { id: 77 } } });
  put = vi.spyOn(apiClient, 'put').mockResolvedValue({ data: {} });
});

afterEach(() => {
  delete window.qvHost;
  vi.restoreAllMocks();
});

describe('default format and kind', () => {
  it.each([
    [{ invoice_layout: 'thermal' }, 'receipt'],
    [{ invoice_layout: 'chemist' }, 'chemist'],
    [{ invoice_layout: 'chemist_a4' }, 'chemist_a4'],
    [{ invoice_layout: 'a5' }, 'a5'],
    [{ invoice_layout: 'landscape-special' }, 'bill'],
    [{}, 'bill'],
    [null, 'bill'],
  ])('%j prints as %s', (settings, format) => {
    expect(defaultFormat(settings)).toBe(format);
  });

  it.each([
    [{ gst_billing: 'non_gst', bill_print_type: 'gst' }, 'normal'],
    [{ gst_billing: 'gst', bill_print_type: 'normal' }, 'normal'],
    [{ gst_billing: 'gst', bill_print_type: 'gst' }, 'gst'],
    [{}, 'gst'],
  ])('%j is a %s bill', (settings, kind) => {
    expect(defaultKind(settings)).toBe(kind);
  });

  it('a non-GST company prints a normal bill even when a GST bill is asked for', async () => {
    await printDocument(SAMPLE_BILL, place({ gst_billing: 'non_gst' }), 'a4', 'original', 'gst');
    expect((printed[0].element.props as { doc: PrintDoc }).doc.gst_bill).toBe(false);
  });
});

describe('cash drawer', () => {
  beforeEach(() => installHost());

  it('opens once for the first original print of a cash bill on the receipt printer', async () => {
    await printDocument(cashSale(1), place(networkPrinter), 'receipt');
    expect(hostCalls).toHaveLength(1);
    expect(hostCalls[0].command).toBe('print_tcp');
    expect(pulsesDelivered(hostCalls)).toBe(1);
    expect(printed).toHaveLength(0);
  });

  it('opens once when the same document is printed twice, also within one tick', async () => {
    await printDocument(cashSale(2), place(networkPrinter), 'receipt');
    await printDocument(cashSale(2), place(networkPrinter), 'receipt');
    await Promise.all([printDocument(cashSale(3), place(networkPrinter), 'receipt'), printDocument(cashSale(3), place(networkPrinter), 'receipt')]);
    expect(hostCalls).toHaveLength(4);
    expect(pulsesDelivered(hostCalls.slice(0, 2))).toBe(1);
    expect(pulsesDelivered(hostCalls.slice(2))).toBe(1);
  });

  it.each([
    ['a duplicate', cashSale(4), 'duplicate'],
    ['a reprint of a printed bill', cashSale(5, { print_count: 1 }), 'original'],
    ['an estimate', { ...cashSale(6), sale_id: undefined }, 'original'],
    ['a card bill', cashSale(7, { payments: [{ mode: 'card', amount: 10, reference: 'x' }] }), 'original'],
  ] as const)('never opens for %s', async (_name, doc, copy) => {
    await printDocument(doc, place(networkPrinter), 'receipt', copy);
    expect(pulsesDelivered(hostCalls)).toBe(0);
  });

  it('a failed send falls back to the dialog without a pulse; a later original may pulse', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    hostFails = 1;
    await printDocument(cashSale(8), place(networkPrinter), 'receipt');
    expect(warn).toHaveBeenCalledWith('Direct print failed, using the print dialog', expect.any(Error));
    expect(printed).toHaveLength(1);
    expect(printed[0].options.pageSize).toBe('80mm auto');
    expect(hostCalls).toHaveLength(1);
    expect(pulsesDelivered(hostCalls, 1)).toBe(0);

    await printDocument(cashSale(8), place(networkPrinter), 'receipt');
    expect(pulsesDelivered(hostCalls, 1)).toBe(1);
  });

  it('sends the pulse alone before a bill format print, and unmarks when that send fails', async () => {
    await printDocument(cashSale(9), place(networkPrinter), 'a4');
    await vi.waitFor(() => expect(hostCalls).toHaveLength(1));
    expect(pulsesDelivered(hostCalls)).toBe(1);
    expect(printed[0].options.pageSize).toBe('A4');

    hostFails = 1;
    await printDocument(cashSale(10), place(networkPrinter), 'a5');
    await vi.waitFor(() => expect(hostCalls).toHaveLength(2));
    await printDocument(cashSale(10), place(networkPrinter), 'a5');
    await vi.waitFor(() => expect(hostCalls).toHaveLength(3));
    expect(pulsesDelivered(hostCalls.slice(2))).toBe(1);
  });

  it('prints the HTML receipt without trying the host outside the desktop app', async () => {
    delete window.qvHost;
    await printDocument(cashSale(11), place({ ...networkPrinter }), 'receipt');
    expect(hostCalls).toHaveLength(0);
    expect(printed).toHaveLength(1);
  });
});

describe('print reports and layouts', () => {
  it('reports a saved bill and logs a job; an estimate does neither', async () => {
    await printDocument({ ...SAMPLE_BILL, sale_id: 42, print_count: 0 }, place({ invoice_layout: 'chemist' }), undefined, 'duplicate');
    await vi.waitFor(() => expect(put).toHaveBeenCalled());
    expect(post).toHaveBeenCalledWith('/sales/42/printed', { copy: 'duplicate' });
    expect(post).toHaveBeenCalledWith('/print-jobs', {
      kind: 'invoice',
      title: 'Bill 183574 (duplicate)',
      total_units: 1,
      payload: { sale_id: 42, format: 'chemist', copy: 'duplicate', kind: 'gst' },
      status: 'printing',
    });
    expect(put).toHaveBeenCalledWith('/print-jobs/77', { status: 'completed' });
    expect(printed[0].options).toEqual({ pageSize: 'A5 landscape', margin: '3mm' });

    post.mockClear();
    await printDocument(SAMPLE_BILL, place({}), 'receipt');
    expect(post).not.toHaveBeenCalled();
  });

  it('prints the HTML receipt at the company width, whatever the receipt printer paper', async () => {
    await printDocument(SAMPLE_BILL, place({ printer_paper_width: 58, printers: { paper: 80 } }), 'receipt');
    expect(printed[0].options.pageSize).toBe('58mm auto');
    const { container } = render(printed[0].element);
    expect(container.querySelector('.receipt.w58')).not.toBeNull();
  });

  it('keeps the GST columns of the A4 invoice on a normal bill', async () => {
    await printDocument(SAMPLE_BILL, place({ invoice_footer: 'Line one\n<b>Line two</b>' }), 'a4', 'original', 'normal');
    const { container } = render(printed[0].element);
    const heads = Array.from(container.querySelectorAll('.invoice-items th'), (th) => th.textContent);
    expect(heads).toEqual(expect.arrayContaining(['Taxable', 'GST%', 'GST', 'HSN']));
    expect(container.querySelector('.invoice-gst')).not.toBeNull();
    expect(container.textContent).toContain('<b>Line two</b>');
    expect(container.querySelector('b')?.textContent).not.toBe('Line two');
  });

  it('prints the custom theme with its template page, and the boxed bill when the template cannot be read', async () => {
    clearTemplateCache();
    const get = vi.spyOn(apiClient, 'get').mockRejectedValueOnce(new Error('gone'));
    const settings = { bill_format: { theme: 'custom', template_id: 5, page: 'dot_matrix_10x6' } };
    await printDocument(SAMPLE_BILL, place(settings), 'bill');
    expect(printed[0].options.pageSize).toBe('254mm 152mm');
    expect(render(printed[0].element).container.querySelector('.bill-boxed')).not.toBeNull();

    get.mockResolvedValueOnce({ data: { data: { id: 5, page_width_mm: 80, page_height_mm: 50, page_css: 'A4; } body{display:none} {', elements: [] } } });
    await printDocument(SAMPLE_BILL, place(settings), 'bill');
    expect(printed[1].options.pageSize).toBe('80mm 50mm');
  });
});

describe('withPrintJob', () => {
  const job = { kind: 'invoice', title: 'Bill 1', total_units: 1, payload: { sale_id: 1 } };

  it('still runs the step when the job cannot be written, and sends no update', async () => {
    post.mockRejectedValueOnce(new Error('offline'));
    const step = vi.fn(async () => 'done');
    await expect(withPrintJob(job, step)).resolves.toBe('done');
    expect(step).toHaveBeenCalledOnce();
    expect(put).not.toHaveBeenCalled();
  });

  it('marks the job failed with the error and raises it again', async () => {
    await expect(
      withPrintJob(job, () => {
        throw new Error('Paper out');
      }),
    ).rejects.toThrow('Paper out');
    expect(put).toHaveBeenCalledWith('/print-jobs/77', { status: 'failed', error: 'Paper out' });
    expect(put).not.toHaveBeenCalledWith('/print-jobs/77', { status: 'completed' });
  });

  it('reuses an existing job: printing, then completed', async () => {
    await withPrintJob(job, async () => undefined, 9);
    expect(post).not.toHaveBeenCalled();
    expect(put.mock.calls).toEqual([
      ['/print-jobs/9', { status: 'printing' }],
      ['/print-jobs/9', { status: 'completed' }],
    ]);
  });
  it('answers only once the job is recorded as completed, and a failed record does not fail the print', async () => {
    let record: (() => void) | undefined;
    put.mockImplementation((_path: string, body: { status?: string }) =>
      body?.status === 'completed' ? new Promise((resolve) => (record = () => resolve({ data: {} }))) : Promise.resolve({ data: {} }),
    );
    let answered = false;
    const done = withPrintJob(job, async () => 'printed', 9).then((value) => {
      answered = true;
      return value;
    });
    await vi.waitFor(() => expect(record).toBeDefined());
    expect(answered).toBe(false);
    record!();
    await expect(done).resolves.toBe('printed');

    put.mockImplementation((_path: string, body: { status?: string }) =>
      body?.status === 'completed' ? Promise.reject(new Error('gone')) : Promise.resolve({ data: {} }),
    );
    await expect(withPrintJob(job, async () => 'printed', 9)).resolves.toBe('printed');
  });
});

describe('fetchPrintTemplate', () => {
  it('asks once per id, never for none, and caches nothing after a failure', async () => {
    clearTemplateCache();
    const get = vi
      .spyOn(apiClient, 'get')
      .mockRejectedValueOnce(new Error('down'))
      .mockResolvedValue({ data: { data: { id: 3, name: 'T' } } });
    expect(await fetchPrintTemplate(null)).toBeNull();
    expect(await fetchPrintTemplate(3)).toBeNull();
    expect(await fetchPrintTemplate(3)).toMatchObject({ name: 'T' });
    expect(await fetchPrintTemplate(3)).toMatchObject({ name: 'T' });
    expect(get).toHaveBeenCalledTimes(2);
    clearTemplateCache();
    await fetchPrintTemplate(3);
    expect(get).toHaveBeenCalledTimes(3);
  });
});
