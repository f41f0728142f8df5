// The Settings screen against a fake Shop Server: what a save sends when another screen saved
// meanwhile, the server's messages under the box, and the section link.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, sessionBody, type Route } from '../../../test/fake-server';
import { AuthProvider } from '../../core/session';
import { TabContext, type TabParams } from '../../core/workspace';
import { KitProviders } from '../../kit/KitProviders';
import SettingsScreen from './SettingsScreen';


const STORED = { copies: 1, printers: { mode: 'browser' }, x_note: 'kept', stock_strategy: 'fefo' };

function setup(put: Route = { data: { data: {} } }, params: TabParams = {}) {
  const server = fakeServer({
    'GET /company': { data: { data: { id: 1, name: 'Demo', settings: STORED } } },
    'PUT /company': put,
    'GET /auth/me': { data: sessionBody() },
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <KitProviders>
        <AuthProvider>
          <TabContext.Provider value={{ tabId: 't1', moduleKey: 'settings', params, nonce: 0, active: true }}>
            <SettingsScreen />
          </TabContext.Provider>
        </AuthProvider>
      </KitProviders>
    </QueryClientProvider>,
  );
  return server;
}

const field = (label: string) => screen.getByLabelText(new RegExp('^' + label.replace(/[().%]/g, '\\$&'))) as HTMLInputElement;
const box = () => field('Other settings keys') as unknown as HTMLTextAreaElement;

describe('Settings', () => {
  it('sends only the changed keys: a form edit and a new box key', async () => {
    const server = setup();
    await waitFor(() => expect(field('Copies').value).toBe('1'));
    expect(screen.getByRole('button', { name: /^Save/ })).toBeDisabled();
    await userEvent.clear(field('Copies'));
    await userEvent.type(field('Copies'), '9');
    const text = JSON.parse(box().value) as Record<string, unknown>;
    fireEvent.change(box(), { target: { value: JSON.stringify({ ...text, x_new: true }) } });
    await userEvent.click(screen.getByRole('button', { name: /^Save/ }));
    await waitFor(() => expect(server.callsTo('PUT /company')).toHaveLength(1));
    expect(server.callsTo('PUT /company')[0].body).toEqual({ settings: { copies: 5, x_new: true } });
  });

  it('refuses a box that is not an object before any request, and shows server messages under it', async () => {
    const server = setup({ status: 422, data: { message: 'Managed by Quillmere for your shop', errors: { 'settings.retention_years': ['Managed by Quillmere for your shop'] } } });
    await waitFor(() => expect(box().value).toContain('printers'));
    fireEvent.change(box(), { target: { value: '[]' } });
    await userEvent.click(screen.getByRole('button', { name: /^Save/ }));
    expect(await screen.findAllByText('Advanced settings must be a valid JSON object.')).not.toHaveLength(0);
    expect(server.callsTo('PUT /company')).toHaveLength(0);

    fireEvent.change(box(), { target: { value: '{"retention_years": 1}' } });
    await userEvent.click(screen.getByRole('button', { name: /^Save/ }));
    await waitFor(() => expect(server.callsTo('PUT /company')).toHaveLength(1));
    expect(await screen.findAllByText('Managed by Quillmere for your shop')).not.toHaveLength(0);
    expect(box().value).toBe('{"retention_years": 1}');
  });

  it('opened with section printer outlines it and focuses the paper width', async () => {
    setup(undefined, { section: 'printer' });
    await waitFor(() => expect(document.activeElement).toBe(field('Thermal paper width')));
    expect(document.getElementById('settings-printer')).toHaveClass('flash');
  });
});
