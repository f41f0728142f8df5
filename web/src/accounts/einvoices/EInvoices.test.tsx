// The e-invoice list against a fake Shop Server: the sub-title, problems and tooltips, the
// bulk download and a row opening sales history.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as download from '../../core/download';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InWorkspace, openedTabs } from '../../../test/workspace-tab';
import EInvoices from './EInvoices';
import { BULK_DONE, summaryLine } from './einvoices';

afterEach(() => vi.restoreAllMocks());

const ROWS = [
  { id: 11, invoice_no: 'INV-11', bill_date: '2026-12-02', customer_name: 'Konkan Clinic', customer_gstin: '27AAFCK2468M1ZX', taxable_amount: 100, net_amount: 112, status: 'not_ready', ack_no: '', eway_bill_no: '', errors: ['HSN code missing for Balm', 'Customer state or pincode missing'] },
  { id: 12, invoice_no: 'INV-12', bill_date: '2026-12-03', customer_name: 'Sahyadri Medicals', customer_gstin: '27AAKFS4321L1ZY', taxable_amount: 50000, net_amount: 56000, status: 'pending', ack_no: '', eway_bill_no: '', errors: [] },
];

function setup(routes: Record<string, Route> = {}) {
  const server = fakeServer({ 'GET /einvoice/invoices': { data: { data: ROWS, summary: { total: 2, pending: 1, not_ready: 1 } } }, ...routes });
  render(
    <InWorkspace module="einvoices" permissions={['einvoice.manage', 'sales.view']}>
      <EInvoices />
    </InWorkspace>,
  );
  return server;
}

describe('e-invoice list', () => {
  it('the sub-title counts with zeros for missing counts; problems joined; a tooltip only with errors', async () => {
    expect(summaryLine(undefined)).toBe('0 B2B invoices · 0 pending · 0 not ready · 0 generated');
    setup();
    expect(await screen.findByText('2 B2B invoices · 1 pending · 1 not ready · 0 generated')).toBeTruthy();
    const clinic = (await screen.findByText('INV-11')).closest('tr') as HTMLElement;
    expect(within(clinic).getByText('HSN code missing for Balm · Customer state or pincode missing')).toBeTruthy();
    expect(within(clinic).getByText('Not ready').closest('[title]')?.getAttribute('title')).toBe(
      'HSN code missing for Balm\nCustomer state or pincode missing',
    );
    const ready = screen.getByText('INV-12').closest('tr') as HTMLElement;
    expect(within(ready).getByText('Pending').closest('[title]')).toBeNull();
  });

  it('the bulk JSON is saved under the server name, else einvoice.json, with the portal toast', async () => {
    const saved = vi.spyOn(download, 'saveBlob').mockImplementation(() => undefined);
    const server = setup({ 'GET /einvoice/export': { data: new Blob(['[]']) } });
    await screen.findByText('INV-11');
    await userEvent.click(screen.getByRole('button', { name: 'Bulk JSON for IRP' }));
    await waitFor(() => expect(saved).toHaveBeenCalledTimes(1));
    expect(saved.mock.calls[0][1]).toBe('einvoice.json');
    expect(await screen.findByText(BULK_DONE)).toBeTruthy();
    expect(BULK_DONE).toMatch(/^Bulk JSON downloaded - upload it on https:\/\/\S+ → Bulk Upload, then enter the IRNs \(or import the response\)\.$/);
    const asked = server.callsTo('GET /einvoice/export')[0].params as Record<string, unknown>;
    expect(Object.keys(asked).sort()).toEqual(['from', 'to']);
  });

  it('the status select filters by status; a row opens sales history on the sale', async () => {
    const server = setup();
    await screen.findByText('INV-11');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Status' }), 'not_ready');
    await waitFor(() => expect(server.callsTo('GET /einvoice/invoices').at(-1)?.params).toMatchObject({ status: 'not_ready' }));
    await userEvent.dblClick(screen.getByText('INV-12').closest('tr') as HTMLElement);
    await waitFor(() => expect(openedTabs(screen.getByTestId('tabs').textContent)).toEqual([['sales-history', { saleId: 12 }]]));
  });

  it('an empty period shows the empty text', async () => {
    setup({ 'GET /einvoice/invoices': { data: { data: [], summary: {} } } });
    expect(await screen.findByText('No B2B GST invoices in this period.')).toBeTruthy();
    expect(screen.getByText('0 B2B invoices · 0 pending · 0 not ready · 0 generated')).toBeTruthy();
  });
});
