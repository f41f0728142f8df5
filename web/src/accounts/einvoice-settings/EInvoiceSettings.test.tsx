// The e-invoice setup against a fake Shop Server: hidden fieldsets keep their values, what
// a save sends, the emptied boxes and hints after it, and the connection test's toasts.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import EInvoiceSettings from './EInvoiceSettings';
import { saveBody, setupReducer, stateFrom } from './einvoice-settings';

const GSP = {
  base_url: 'https://api.gsp.example',
  sandbox_base_url: 'https://sandbox.gsp.example',
  auth_path: '/auth',
  irn_path: '/irn',
  cancel_path: '/irn/cancel',
  eway_path: '/ewb',
  eway_cancel_path: '/ewb/cancel',
  auth_body: '{}',
  headers: 'client_id: {client_id}',
  map: { token: 'data.AuthToken', irn: 'data.Irn' },
};
const NONE_SET = { client_id: false, client_secret: false, username: false, password: false };
const CONFIG = { provider: 'gsp_http', sandbox: false, auto_generate: false, gsp: GSP, secrets_set: NONE_SET };

function setup(routes: Record<string, Route> = {}) {
  const server = fakeServer({
    'GET /integrations/einvoice': { data: { data: CONFIG } },
    'PUT /integrations/einvoice': (call) => ({
      data: { data: { ...CONFIG, ...(call.body as object), secrets_set: { ...NONE_SET, client_id: true, password: true } } },
    }),
    ...routes,
  });
  render(
    <InTab permissions={['integrations.manage']} tab={{ moduleKey: 'einvoice-settings' }}>
      <EInvoiceSettings />
    </InTab>,
  );
  return server;
}

const hintOf = (label: string) => (screen.getByLabelText(label).closest('.field') as HTMLElement | null)?.textContent ?? '';

describe('e-invoice setup', () => {
  it('manual hides the fieldsets yet Save sends the whole gsp and the typed secrets; emptied is ""; token untouched is not sent', async () => {
    const server = setup();
    const user = userEvent.setup();
    expect(await screen.findByRole('heading', { name: 'E-invoice & E-way bill' })).toBeTruthy();
    expect(screen.getByLabelText('Token valid (minutes)')).toHaveValue(300);
    expect(hintOf('Headers (one per line)')).toContain('{client_id} {client_secret} {username} {password} {gstin} {token}');
    await user.type(screen.getByLabelText('Client ID'), 'cid-1');
    await user.type(screen.getByLabelText('API password'), 'pw');
    await user.type(screen.getByLabelText('Client secret'), 'x');
    await user.clear(screen.getByLabelText('Client secret'));
    await user.clear(screen.getByLabelText('Auth path'));
    await user.type(screen.getByLabelText('Auth path'), '/v2/auth');
    await user.selectOptions(screen.getByLabelText('How IRNs are made'), 'manual');
    expect(screen.queryByLabelText('Client ID')).toBeNull();
    expect(screen.queryByText('Test connection')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Save' }));

    await waitFor(() => expect(server.callsTo('PUT /integrations/einvoice')).toHaveLength(1));
    const body = server.callsTo('PUT /integrations/einvoice')[0].body as Record<string, unknown>;
    expect(body).toEqual({
      provider: 'manual',
      sandbox: false,
      auto_generate: false,
      gsp: { ...GSP, auth_path: '/v2/auth' },
      secrets: { client_id: 'cid-1', password: 'pw', client_secret: '' },
    });
    expect(await screen.findByText('E-invoice settings saved.')).toBeTruthy();
  });

  it('after a save every box is empty with the new hints; a failed save keeps what was typed', async () => {
    let fail = true;
    const server = setup({
      'PUT /integrations/einvoice': () =>
        fail
          ? { status: 422, data: { message: 'x', errors: { 'gsp.base_url': ['The address must start with https://'] } } }
          : { data: { data: { ...CONFIG, secrets_set: { ...NONE_SET, client_id: true } } } },
    });
    const user = userEvent.setup();
    await user.type(await screen.findByLabelText('Client ID'), 'cid-1');
    expect(hintOf('Client ID')).toContain('Not set');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('The address must start with https://')).toBeTruthy();
    expect(screen.getByLabelText('Client ID')).toHaveValue('cid-1');
    fail = false;
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.getByLabelText('Client ID')).toHaveValue(''));
    expect(hintOf('Client ID')).toContain('Saved');
    expect(hintOf('Client secret')).toContain('Not set');
    expect(server.callsTo('PUT /integrations/einvoice')).toHaveLength(2);
  });

  it('"Test connection" toasts the message as success or error', async () => {
    let ok = true;
    setup({ 'POST /integrations/einvoice/test': () => ({ data: { data: { ok, message: ok ? 'Connected to api.gsp.example' : 'Credentials are not set for x.example' } } }) });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Test connection' }));
    expect((await screen.findByText('Connected to api.gsp.example')).closest('.toast')?.className).toContain('toast-success');
    ok = false;
    await user.click(screen.getByRole('button', { name: 'Test connection' }));
    expect((await screen.findByText('Credentials are not set for x.example')).closest('.toast')?.className).toContain('toast-error');
  });

  it('the mapping edits one entry; an edited token is sent as a number; a failed read shows only the bare title with Retry', async () => {
    let state = stateFrom(CONFIG);
    state = setupReducer(state, { type: 'map', key: 'irn', value: 'result.Irn' });
    state = setupReducer(state, { type: 'token', text: '120' });
    expect(saveBody(state).gsp).toEqual({ ...GSP, map: { token: 'data.AuthToken', irn: 'result.Irn' }, token_minutes: 120 });
    expect(Object.keys(stateFrom({ ...CONFIG, gsp: { ...GSP, map: { z: '1', a: '2' } } }).config.gsp.map ?? {})).toEqual(['z', 'a']);

    setup({ 'GET /integrations/einvoice': { status: 500, data: { message: 'Server error' } } });
    expect(await screen.findByRole('heading', { name: 'E-invoice' })).toBeTruthy();
    expect(within(await screen.findByRole('alert')).getByRole('button', { name: /Retry/ })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
  });
});
