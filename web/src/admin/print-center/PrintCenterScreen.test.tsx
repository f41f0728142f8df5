// The print centre against a fake Shop Server: the queue's rows and actions, and what retry,
// cancel and reprint send and print.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Call, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { MODULE_INFO, type ModuleInfo } from '../../core/modules';
import { WorkspaceProvider, useWorkspace } from '../../core/workspace';
import type { PrintOptions } from '../../kit/files/files';
import { forgetKickedSales, type PrintJob } from '../../print';
import { CANNOT_PRINT_AGAIN } from './print-again';
import PrintCenterScreen, { jobActions, summaryLine } from './PrintCenterScreen';


const printed: Array<{ element: ReactElement; options: PrintOptions }> = [];
vi.mock('../../kit/files/files', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../kit/files/files')>()),
  printHtml: (element: ReactElement, options: PrintOptions = {}) => {
    printed.push({ element, options });
  },
}));

const SALE = JSON.parse(readFileSync(path.resolve(__dirname, '../../../test/escpos/fixtures/sale-two-rates.json'), 'utf8'));

function job(id: number, extra: Partial<PrintJob> = {}): PrintJob {
  return {
    id,
    kind: 'invoice',
    title: `Bill ${id}`,
    total_units: 1,
    done_units: 1,
    target: null,
    printer: null,
    payload: { sale_id: 41, format: 'a4', copy: 'original', kind: 'gst' },
    status: 'completed',
    error: null,
    user: { name: 'Asha' },
    created_at: '2026-12-16T10:05:00Z',
    ...extra,
  };
}

const JOBS = [
  job(1),
  job(2, { kind: 'barcode', title: '40 label(s) - ZPL', total_units: 40, done_units: 12, target: 'direct', printer: 'Zebra', status: 'printing', payload: { body: {}, send: true } }),
  job(3, { status: 'failed', error: 'Printer out of paper' }),
  job(4, { kind: 'report', title: 'Stock report', status: 'completed', payload: null }),
  job(5, { status: 'cancelled', target: 'file' }),
];

function setup(routes: Record<string, Route> = {}) {
  const server = fakeServer({
    'GET /print-jobs': { data: { data: JOBS, total: JOBS.length, last_page: 1, summary: { pending: 0, printing: 1, completed: 3 } } },
    'GET /sales/41': { data: { data: SALE } },
    'POST /sales/41/printed': { data: { data: {} } },
    'POST /print-jobs': { status: 201, data: { data: { id: 500 } } },
    'PUT /print-jobs/91': { data: { data: {} } },
    'PUT /print-jobs/500': { data: { data: {} } },
    ...routes,
  });
  render(
    <Signed permissions={['sales.view']}>
      <PrintCenterScreen />
    </Signed>,
  );
  return server;
}

const rowOf = async (title: string) => (await screen.findByText(title, { selector: 'td, td *' })).closest('tr') as HTMLElement;

beforeEach(() => {
  printed.length = 0;
  forgetKickedSales();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('job rules', () => {
  it.each([
    ['pending', ['cancel']],
    ['printing', ['cancel']],
    ['failed', ['retry', 'cancel']],
    ['completed', ['reprint']],
    ['cancelled', ['reprint']],
    ['mystery', []],
  ])('a %s job offers %j', (status, actions) => {
    expect(jobActions(status)).toEqual(actions);
  });

  it('reads missing summary counts as 0', () => {
    expect(summaryLine({ printing: 2, failed: 1 })).toBe('0 pending · 2 printing · 0 completed · 1 failed');
    expect(summaryLine(undefined)).toBe('0 pending · 0 printing · 0 completed · 0 failed');
  });
});

describe('print queue', () => {
  it('lists the jobs with progress, printer, status and their actions', async () => {
    setup();
    expect(await screen.findByText('0 pending · 1 printing · 3 completed · 0 failed')).toBeTruthy();

    const labels = await rowOf('40 label(s) - ZPL');
    expect(within(labels).getByText('12 / 40')).toBeTruthy();
    expect(within(labels).getByText('Zebra')).toBeTruthy();
    expect(within(labels).getByText('Printing').className).toContain('badge-blue');
    expect(within(labels).getByRole('button', { name: 'Cancel' })).toBeTruthy();
    expect(within(labels).queryByRole('button', { name: 'Reprint' })).toBeNull();

    const single = await rowOf('Bill 1');
    expect(within(single).queryByText(/\d+ \/ \d+/)).toBeNull();
    expect(within(single).getByRole('button', { name: 'Reprint' })).toBeTruthy();

    const failed = await rowOf('Bill 3');
    const badge = within(failed).getByText('Failed');
    expect(badge.className).toContain('badge-red');
    expect(badge.getAttribute('title')).toBe('Printer out of paper');
    expect(within(failed).getAllByText('Printer out of paper').length).toBeGreaterThan(0);
    expect(within(failed).getByRole('button', { name: 'Retry' })).toBeTruthy();
    expect(within(failed).getByRole('button', { name: 'Cancel' })).toBeTruthy();

    const cancelled = await rowOf('Bill 5');
    expect(within(cancelled).getByText('file')).toBeTruthy();
    expect(within(cancelled).getByText('Cancelled').className).toContain('badge-gray');
    // "By" is hidden until the user shows it.
    expect(screen.queryByText('Asha')).toBeNull();
  });

  it('sends the chosen status filter and shows the empty text', async () => {
    const server = setup({ 'GET /print-jobs': (call: Call) => ({ data: { data: [], total: 0, last_page: 1, summary: {}, echo: call.params } }) });
    expect(await screen.findByText('Nothing printed yet.')).toBeTruthy();
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Status' }), 'failed');
    await waitFor(() => expect(server.callsTo('GET /print-jobs').some((c) => (c.params as { status?: string }).status === 'failed')).toBe(true));
    expect((server.callsTo('GET /print-jobs')[0].params as { per_page?: number }).per_page).toBe(50);
  });
});

describe('actions', () => {
  it('reprints a bill as a duplicate under the answered job id, then refreshes the list', async () => {
    const server = setup({ 'POST /print-jobs/1/reprint': { status: 201, data: { data: job(91, { status: 'pending' }) } } });
    await userEvent.click(within(await rowOf('Bill 1')).getByRole('button', { name: 'Reprint' }));
    expect(await screen.findByText('Sent to the printer.')).toBeTruthy();

    const puts = server.callsTo('PUT /print-jobs/91').map((c) => c.body);
    expect(puts[0]).toEqual({ status: 'printing' });
    await waitFor(() => expect(server.callsTo('PUT /print-jobs/91').map((c) => c.body)).toContainEqual({ status: 'completed' }));
    expect(server.callsTo('GET /sales/41')).toHaveLength(1);
    // The print entry reports the print and logs its own job, always as a duplicate.
    expect(server.callsTo('POST /sales/41/printed')[0].body).toEqual({ copy: 'duplicate' });
    const entryJob = server.callsTo('POST /print-jobs')[0].body as { title: string; payload: Record<string, unknown> };
    expect(entryJob.title).toMatch(/\(duplicate\)$/);
    expect(entryJob.payload).toMatchObject({ sale_id: 41, format: 'a4', copy: 'duplicate', kind: 'gst' });
    expect(printed).toHaveLength(1);
    expect(printed[0].options.pageSize).toBe('A4');
    await waitFor(() => expect(server.callsTo('GET /print-jobs').length).toBeGreaterThan(1));
  });

  it('retries a failed bill with the company defaults when the payload has no format', async () => {
    const server = setup({
      'POST /print-jobs/3/retry': { data: { data: job(91, { status: 'pending', payload: { sale_id: 41 } }) } },
    });
    await userEvent.click(within(await rowOf('Bill 3')).getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('Sent to the printer.')).toBeTruthy();
    expect(server.callsTo('POST /sales/41/printed')[0].body).toEqual({ copy: 'duplicate' });
    expect(printed[0].options).toMatchObject({ margin: '3mm', pageSize: 'A4 portrait' });
  });

  it('marks a job of an unknown kind failed with the reason and shows it', async () => {
    const server = setup({ 'POST /print-jobs/4/reprint': { status: 201, data: { data: job(91, { kind: 'report', payload: null, status: 'pending' }) } } });
    await userEvent.click(within(await rowOf('Stock report')).getByRole('button', { name: 'Reprint' }));
    expect(await screen.findByText(CANNOT_PRINT_AGAIN)).toBeTruthy();
    expect(server.callsTo('PUT /print-jobs/91').map((c) => c.body)).toEqual([
      { status: 'printing' },
      { status: 'failed', error: CANNOT_PRINT_AGAIN },
    ]);
    expect(printed).toHaveLength(0);
  });

  it('prints a label job again from its request, at the template page size', async () => {
    const config = { media: 'roll', columns: 1, rows: 1, label_width: 50, label_height: 25, page_width: 50, page_height: 25, margin_left: 0, margin_top: 0, gap_x: 0, gap_y: 3 };
    const body = { template_id: 1, barcode: 'batch', lines: [{ item_id: 5, batch_id: 9, qty: 2, key: 'b:9' }] };
    const server = setup({
      'POST /print-jobs/4/reprint': { status: 201, data: { data: job(91, { kind: 'barcode', payload: { body, format: 'print' }, status: 'pending' }) } },
      'POST /labels/jobs': { data: { data: { labels: [{ qty: 2, elements: [] }], template: { name: 'Roll', config }, skip: 0, total: 2 } } },
    });
    await userEvent.click(within(await rowOf('Stock report')).getByRole('button', { name: 'Reprint' }));
    await waitFor(() => expect(server.callsTo('PUT /print-jobs/91').map((c) => c.body)).toEqual([{ status: 'printing' }, { status: 'completed' }]));
    expect(server.callsTo('POST /labels/jobs')[0].body).toEqual({ ...body, format: 'json' });
    expect(printed[0].options).toMatchObject({ pageSize: '50mm 25mm', margin: '0' });
  });

  it('prints a label job of a Label Designer layout again on that design, one page per label', async () => {
    const config = { media: 'roll', columns: 1, rows: 1, label_width: 50, label_height: 25, page_width: 50, page_height: 25, margin_left: 0, margin_top: 0, gap_x: 0, gap_y: 3 };
    const body = { template_id: 1, barcode: 'batch', lines: [{ item_id: 5, batch_id: 9, qty: 2, key: 'b:9' }] };
    const design = { id: 3, kind: 'label', name: 'Shelf', page_width_mm: 38, page_height_mm: 25, page_css: '', elements: [] };
    const server = setup({
      'POST /print-jobs/4/reprint': { status: 201, data: { data: job(91, { kind: 'barcode', payload: { body, design_id: 3, format: 'print' }, status: 'pending' }) } },
      'POST /labels/jobs': { data: { data: { labels: [{ qty: 2, elements: [] }], template: { name: 'Roll', config }, skip: 0, total: 2 } } },
      'GET /print-templates/3': { data: { data: design } },
    });
    await userEvent.click(within(await rowOf('Stock report')).getByRole('button', { name: 'Reprint' }));
    await waitFor(() => expect(server.callsTo('PUT /print-jobs/91').map((c) => c.body)).toEqual([{ status: 'printing' }, { status: 'completed' }]));
    expect(server.callsTo('GET /print-templates/3')).toHaveLength(1);
    expect(printed[0].options).toMatchObject({ pageSize: '38mm 25mm', margin: '0' });
  });

  it('cancels a job', async () => {
    const server = setup({ 'POST /print-jobs/2/cancel': { data: { data: job(2, { status: 'cancelled' }) } } });
    await userEvent.click(within(await rowOf('40 label(s) - ZPL')).getByRole('button', { name: 'Cancel' }));
    expect(await screen.findByText('Job cancelled.')).toBeTruthy();
    expect(server.callsTo('PUT /print-jobs/2')).toHaveLength(0);
    expect(printed).toHaveLength(0);
  });

  it.each([
    ['a refused reprint', 'POST /print-jobs/1/reprint', { status: 403, data: { message: 'You do not have permission for this action.' } }, 'You do not have permission for this action.'],
    ['a sale that cannot be read', 'GET /sales/41', { status: 404, data: { message: 'Not found.' } }, 'Not found.'],
  ])('%s shows the error and prints nothing', async (_name, route, reply, text) => {
    const server = setup({ 'POST /print-jobs/1/reprint': { status: 201, data: { data: job(91, { status: 'pending' }) } }, [route]: reply });
    await userEvent.click(within(await rowOf('Bill 1')).getByRole('button', { name: 'Reprint' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(printed).toHaveLength(0);
    if (route === 'GET /sales/41') expect(server.callsTo('PUT /print-jobs/91').at(-1)?.body).toEqual({ status: 'failed', error: expect.any(String) });
    else expect(server.callsTo('PUT /print-jobs/91')).toHaveLength(0);
    await waitFor(() => expect(server.callsTo('GET /print-jobs').length).toBeGreaterThan(1));
  });
});

describe('what to print', () => {
  it('offers only the screens the user may open and opens them with their parameters', async () => {
    fakeServer({ 'GET /print-jobs': { data: { data: [], total: 0, last_page: 1, summary: {} } } });
    const modules: Record<string, ModuleInfo> = Object.fromEntries(MODULE_INFO.map((m) => [m.key, m]));
    const allowed = (m: ModuleInfo) => m.key !== 'payroll';
    function Tabs() {
      const { tabs } = useWorkspace();
      return <output data-testid="tabs">{JSON.stringify(tabs.map((t) => [t.key, t.params]))}</output>;
    }
    render(
      <Signed permissions={['*']}>
        <WorkspaceProvider modules={modules} canOpen={allowed} storageKey="qv.test.tabs">
          <PrintCenterScreen />
          <Tabs />
        </WorkspaceProvider>
      </Signed>,
    );
    await userEvent.click(await screen.findByRole('tab', { name: 'What to print' }));
    expect(screen.queryByText('Employee Documents & Payslips')).toBeNull();
    expect(screen.getByText(/failed jobs can be retried, finished ones reprinted/)).toBeTruthy();
    await userEvent.click(screen.getByText('Account Statements'));
    await userEvent.click(screen.getByText('Stock'));
    const opened = JSON.parse(screen.getByTestId('tabs').textContent ?? '[]') as Array<[string, unknown]>;
    expect(opened).toContainEqual(['ledger', { partyType: 'customer' }]);
    expect(opened).toContainEqual(['reports', { report: 'stock-valuation' }]);
  });
});
