// The Company Settings screen against a fake Shop Server: only changed keys are sent, locked
// controls stay disabled, and the flagship series needs flagship bills.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { COMPANY_CONTROL_KEYS, settingOrDefault } from '../../core/records';
import { KitProviders } from '../../kit/KitProviders';
import ShopControlsScreen from './ShopControlsScreen';

vi.setConfig({ testTimeout: 30_000 });

const DEFAULTS = Object.fromEntries(COMPANY_CONTROL_KEYS.map((k) => [k, settingOrDefault({}, k)]));

function setup({ locked = [] as string[], mode = 'local', settings = {} as Record<string, unknown> } = {}) {
  const server = fakeServer({
    'GET /shop-controls': { data: { data: { settings: { ...DEFAULTS, ...settings }, locked, deployment: { mode }, company_code: 'demo' } } },
    'PUT /shop-controls': ({ body }) => ({ data: { data: { settings: { ...DEFAULTS, ...settings, ...(body as object) } } } }),
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <KitProviders>
        <ShopControlsScreen />
      </KitProviders>
    </QueryClientProvider>,
  );
  return server;
}

const box = (label: RegExp) => screen.getByRole('checkbox', { name: label });
const saveButton = () => screen.getByRole('button', { name: /^Save/ });

describe('Company Settings', () => {
  it('sends exactly the switched key; switching it back leaves nothing to save', async () => {
    const server = setup();
    await userEvent.click(await screen.findByRole('checkbox', { name: /Take a backup before closing/ }));
    expect(saveButton()).toBeEnabled();
    await userEvent.click(box(/Take a backup before closing/));
    expect(saveButton()).toBeDisabled();
    await userEvent.click(box(/Take a backup before closing/));
    await userEvent.click(saveButton());
    await waitFor(() => expect(server.callsTo('PUT /shop-controls')).toHaveLength(1));
    expect(server.callsTo('PUT /shop-controls')[0].body).toEqual({ backup_before_exit: false });
    expect(screen.getByText('Shop code: demo · Shop Server')).toBeInTheDocument();
  });

  it('shows a locked key disabled with its tooltip on its tab, and no Shop Server on cloud', async () => {
    setup({ locked: ['retention_years', 'log_config', 'flagship_enabled'], mode: 'cloud' });
    await userEvent.click(await screen.findByRole('tab', { name: 'Data & retention' }));
    expect(screen.getByLabelText(/Keep detailed data for/)).toBeDisabled();
    expect(screen.getByTitle('Managed by Quillmere for your shop')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('tab', { name: 'Logs' }));
    expect(box(/Configuration changes/)).toBeDisabled();
    await userEvent.click(screen.getByRole('tab', { name: 'Bill series' }));
    expect(box(/Flagship bills/)).toBeEnabled();
    expect(screen.getByText('Shop code: demo')).toBeInTheDocument();
  });

  it('needs flagship bills before their series, and sends a cleared lock field as null', async () => {
    const server = setup({ settings: { data_lock_days: 30 } });
    await userEvent.click(await screen.findByRole('tab', { name: 'Bill series' }));
    expect(box(/Separate flagship series/)).toBeDisabled();
    await userEvent.click(box(/Flagship bills/));
    expect(box(/Separate flagship series/)).toBeEnabled();
    await userEvent.click(box(/Flagship bills/));
    await userEvent.click(screen.getByRole('tab', { name: 'Data & retention' }));
    await userEvent.clear(screen.getByLabelText(/Lock entries older than/));
    await userEvent.click(saveButton());
    await waitFor(() => expect(server.callsTo('PUT /shop-controls')).toHaveLength(1));
    expect(server.callsTo('PUT /shop-controls')[0].body).toEqual({ data_lock_days: null });
  });
});
