// The panel against a fake Shop Server: what it shows for a state, and one busy flag for all.
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import type { EInvoiceStatus } from '../../core/records';
import { EInvoicePanel } from './EInvoicePanel';
import { state } from './test-state';


function setup(s: EInvoiceStatus, permissions: string[], routes: Record<string, Route> = {}) {
  const server = fakeServer({ 'GET /sales/9/einvoice': { data: { data: s } }, ...routes });
  render(
    <Signed permissions={permissions}>
      <p>detail</p>
      <EInvoicePanel saleId={9} />
    </Signed>,
  );
  return server;
}

describe('EInvoicePanel', () => {
  it('not ready: a red badge and the problems, no IRN buttons', async () => {
    setup(state({ status: 'not_ready', errors: ['HSN code missing for Balm', 'Customer state or pincode missing'] }), ['einvoice.manage']);
    expect(await screen.findByText('Not ready')).toBeTruthy();
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'HSN code missing for Balm',
      'Customer state or pincode missing',
    ]);
    expect(screen.queryByRole('button', { name: /IRN|JSON/ })).toBeNull();
  });

  it('shows the IRN and the last error to a reader, with no button', async () => {
    setup(
      state({ status: 'generated', irn: 'abcdef0123456789'.repeat(4), ack_no: '123', ack_date: null, can_cancel: true, last_error: 'GSTIN X is not active' }),
      ['sales.view'],
    );
    expect(await screen.findByText(/^IRN abcdef0123456789… · Ack 123/)).toBeTruthy();
    expect(screen.getByText('Last error: GSTIN X is not active')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('a B2C sale with nothing advised shows nothing', async () => {
    const server = setup(state({ b2b: false }), ['einvoice.manage']);
    await waitFor(() => expect(server.callsTo('GET /sales/9/einvoice')).toHaveLength(1));
    await screen.findByText('detail');
    expect(screen.queryByText('E-invoice')).toBeNull();
  });

  it('disables every button while one action runs', async () => {
    let finish: () => void = () => {};
    const server = setup(state({ api: true }), ['einvoice.manage'], {
      'POST /sales/9/einvoice/generate': () => new Promise((resolve) => (finish = () => resolve({ data: { message: 'IRN generated.' } }))),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Generate IRN' }));
    await waitFor(() => expect(server.callsTo('POST /sales/9/einvoice/generate')).toHaveLength(1));
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => b.textContent?.trim())).toEqual(['Generate IRN', 'JSON', 'E-way bill']);
    expect(buttons.every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    finish();
    expect(await screen.findByText('IRN generated.')).toBeTruthy();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Generate IRN' }).hasAttribute('disabled')).toBe(false));
  });
});
