// The Utilities screen against a fake Shop Server: the tab's tool, the modules it opens, the
// batch picker's transfer checks, the location checks made before any request, the min/max
// calculation withdrawn by an edit, and the systems poll that runs only while shown.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { MODULE_INFO, type ModuleInfo } from '../../core/modules';
import { TabContext, WorkspaceProvider, useWorkspace, type TabContextValue } from '../../core/workspace';
import { LEVEL_COLUMNS, changeBatchBody, columnsFirst, locationProblem, transferSendable, transferTargets, utilitiesTitle } from './utilities';
import UtilitiesScreen from './UtilitiesScreen';


const MODULES: Record<string, ModuleInfo> = Object.fromEntries(MODULE_INFO.map((m) => [m.key, m]));

const HIT = {
  id: 11,
  name: 'Amoxil 250',
  gst_rate: 12,
  mrp: '80.00',
  sale_rate: '75.00',
  stock: '60',
  batches: [
    { id: 901, batch_no: 'AM-1', expiry_date: '2028-03-31', quantity: '20', mrp: '80.00', sale_rate: '75.00' },
    { id: 902, batch_no: 'AM-2', expiry_date: '2029-05-31', quantity: '40', mrp: '84.5', sale_rate: '79.00' },
    { id: 903, batch_no: 'AM-3', expiry_date: '2026-01-31', quantity: '0', mrp: '78.00', sale_rate: '70.00' },
  ],
};

function Tabs() {
  const { tabs } = useWorkspace();
  return <output data-testid="tabs">{JSON.stringify(tabs.map((t) => t.key))}</output>;
}

function setup({
  tool,
  routes = {},
  allowed = () => true,
  tab = {},
}: {
  tool?: string;
  routes?: Record<string, Route>;
  allowed?: (m: ModuleInfo) => boolean;
  tab?: Partial<TabContextValue>;
} = {}) {
  const server = fakeServer({
    'GET /utilities/lock': { data: { data: { lock_date: null, lock_set_at: null } } },
    'GET /items/lookup': { data: { data: [HIT] } },
    ...routes,
  });
  const context: TabContextValue = { tabId: 't1', moduleKey: 'utilities', params: tool ? { tool } : {}, nonce: 1, active: true, ...tab };
  const view = (value: TabContextValue) => (
    <Signed permissions={['*']}>
      <WorkspaceProvider modules={MODULES} canOpen={allowed} storageKey="qv.test.utilities">
        <TabContext.Provider value={value}>
          <UtilitiesScreen />
        </TabContext.Provider>
        <Tabs />
      </WorkspaceProvider>
    </Signed>
  );
  const rendered = render(view(context));
  return { server, rerender: (next: Partial<TabContextValue>) => rendered.rerender(view({ ...context, ...next })) };
}

const opened = () => JSON.parse(screen.getByTestId('tabs').textContent ?? '[]') as string[];

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe('Utilities rules', () => {
  it('titles the tool by its label, the first tool for an unknown key', () => {
    expect(utilitiesTitle('location')).toBe('Utilities ▸ Global Location Change');
    expect(utilitiesTitle('nothing')).toBe('Utilities ▸ Lock transaction data');
    expect(utilitiesTitle(undefined)).toBe('Utilities ▸ Lock transaction data');
  });

  it('sends a transfer only with a target and a quantity above 0', () => {
    for (const q of ['0', '', '-5', 'x', ' ', '-0.5']) expect(transferSendable('902', q)).toBe(false);
    expect(transferSendable('', '2')).toBe(false);
    expect(transferSendable('902', '2')).toBe(true);
    expect(transferSendable('902', '0.5')).toBe(true);
    expect(transferTargets(HIT.batches, 901).map((b) => b.id)).toEqual([902, 903]);
    expect(transferTargets(HIT.batches, '902').map((b) => b.id)).toEqual([901, 903]);
  });

  it('sends empty corrections as null and the MRP as a number; checks the location before asking', () => {
    expect(changeBatchBody('901', { batchNo: ' ', expiry: '', mrp: '' })).toEqual({ batch_id: 901, batch_no: null, expiry_date: null, mrp: null });
    expect(changeBatchBody(901, { batchNo: 'AM-1X', expiry: '2030-01-31', mrp: '81.5' })).toEqual({
      batch_id: 901,
      batch_no: 'AM-1X',
      expiry_date: '2030-01-31',
      mrp: 81.5,
    });
    expect(locationProblem('', null, 'R9')).toBe('Choose the current location or a company');
    expect(locationProblem('R1', null, ' ')).toBe('Enter the new location');
    expect(locationProblem('', 4, 'R9')).toBeNull();
  });

  it('shows the suggested levels by item first, whatever order the answer holds', () => {
    const [row] = columnsFirst([{ current_max: 1, max: 5, item_id: 11, item: 'Amoxil 250', min: 2, sold: 7, extra: 'x' }], LEVEL_COLUMNS);
    expect(Object.keys(row)).toEqual(['item', 'sold', 'current_max', 'min', 'max', 'item_id', 'extra']);
  });
});

describe('Utilities screen', () => {
  it('opens on the tab tool and follows a new opening of the tab', async () => {
    const { rerender } = setup({ tool: 'location', routes: { 'GET /utilities/locations': { data: { data: [{ rack: 'R1', items: 4 }] } } } });
    expect(screen.getByRole('heading', { name: 'Utilities ▸ Global Location Change' })).toBeTruthy();
    expect(await screen.findByRole('option', { name: 'R1 (4 items)' })).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Lock transaction data' }));
    expect(screen.getByRole('heading', { name: 'Utilities ▸ Lock transaction data' })).toBeTruthy();
    rerender({ params: { tool: 'location' }, nonce: 2 });
    expect(screen.getByRole('heading', { name: 'Utilities ▸ Global Location Change' })).toBeTruthy();
  });

  it('"Backup Data" opens Cloud Backup for a user who may, and nothing for one who may not', async () => {
    setup();
    await userEvent.click(screen.getByRole('button', { name: 'Backup Data' }));
    await waitFor(() => expect(opened()).toContain('cloud-backup'));

    document.body.innerHTML = '';
    localStorage.clear();
    setup({ allowed: (m) => m.key !== 'cloud-backup' });
    await userEvent.click(screen.getByRole('button', { name: 'Backup Data' }));
    expect(opened()).not.toContain('cloud-backup');
    expect(screen.getByRole('heading', { name: 'Utilities ▸ Lock transaction data' })).toBeTruthy();
  });

  it('"Lock" waits for a date, never after today', async () => {
    setup();
    const date = (await screen.findByLabelText('Lock transactions up to')) as HTMLInputElement;
    expect(screen.getByRole('button', { name: 'Lock' })).toBeDisabled();
    expect(date.max).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(screen.queryByRole('button', { name: 'Remove lock' })).toBeNull();
  });

  it('the transfer picks a source, never offers it as a target and waits for a quantity above 0', async () => {
    const { server } = setup({
      tool: 'batch-transfer',
      routes: { 'POST /utilities/batch-transfer': { data: { data: {} } } },
    });
    const user = userEvent.setup();
    await user.type(screen.getByPlaceholderText('Item…'), 'amox');
    await screen.findByText('Amoxil 250');
    await user.keyboard('{Enter}');
    const source = (await screen.findByLabelText('Batch of Amoxil 250')) as HTMLSelectElement;
    expect([...source.options].map((o) => o.text)).toEqual([
      'Choose batch…',
      'AM-1 · exp 03/2028 · stock 20 · MRP 80.00',
      'AM-2 · exp 05/2029 · stock 40 · MRP 84.50',
      'AM-3 · exp 01/2026 · stock 0 · MRP 78.00',
    ]);
    expect(server.callsTo('GET /items/lookup')[0].params).toMatchObject({ include_empty: 1 });
    fireEvent.change(source, { target: { value: '902' } });
    const target = screen.getByLabelText('Transfer to batch') as HTMLSelectElement;
    expect([...target.options].map((o) => o.value)).toEqual(['', '901', '903']);
    fireEvent.change(target, { target: { value: '901' } });
    const transfer = screen.getByRole('button', { name: 'Transfer' });
    const quantity = screen.getByLabelText('Quantity');
    for (const typed of ['0', '', '-5']) {
      fireEvent.change(quantity, { target: { value: typed } });
      expect(transfer).toBeDisabled();
    }
    fireEvent.change(quantity, { target: { value: '2' } });
    await user.click(transfer);
    await screen.findByText('Quantity transferred');
    expect(server.callsTo('POST /utilities/batch-transfer')[0].body).toEqual({ from_batch_id: 902, to_batch_id: 901, quantity: 2 });
    expect(screen.queryByLabelText('Batch of Amoxil 250')).toBeNull();
  });

  it('"Change location" with (any) and no company says so and sends nothing', async () => {
    const { server } = setup({ tool: 'location', routes: { 'GET /utilities/locations': { data: { data: [] } } } });
    await userEvent.type(screen.getByLabelText('New location'), 'R9');
    await userEvent.click(screen.getByRole('button', { name: 'Change location' }));
    expect(await screen.findByText('Choose the current location or a company')).toBeTruthy();
    expect(server.callsTo('POST /utilities/locations')).toHaveLength(0);
  });

  it('an edited day count withdraws the calculation and its update button', async () => {
    const { server } = setup({
      tool: 'min-max',
      routes: { 'GET /utilities/min-max': { data: { data: [{ item_id: 11, item: 'Amoxil 250', sold: 70, min: 6, max: 24 }] } } },
    });
    await userEvent.click(screen.getByRole('button', { name: 'Calculate' }));
    expect(await screen.findByRole('button', { name: 'Update 1 items' })).toBeTruthy();
    expect(server.callsTo('GET /utilities/min-max')[0].params).toEqual({ days: '90', lead_days: '7', cover_days: '30' });
    expect(screen.getByText('Amoxil 250')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Sales of last (days)'), { target: { value: '60' } });
    expect(screen.queryByRole('button', { name: /^Update \d+ items$/ })).toBeNull();
    expect(screen.queryByText('Amoxil 250')).toBeNull();
  });

  it('"Initialise batches" is disabled with nothing to clean', async () => {
    setup({ tool: 'batch-init', routes: { 'GET /utilities/batch-init': { data: { data: { negative: [], inactive: [] } } } } });
    expect(await screen.findByRole('button', { name: 'Initialise batches' })).toBeDisabled();
  });

  it('asks for the systems every 30 s only while the tool is shown in the tab on view', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { server, rerender } = setup({
      tool: 'systems',
      routes: { 'GET /utilities/systems': { data: { data: { count: 2, minutes: 15, sessions: [{ id: 1, user: 'Asha' }] } } } },
    });
    const calls = () => server.callsTo('GET /utilities/systems').length;
    await screen.findByText('logins active in the last 15 minutes.', { exact: false });
    expect(within(screen.getByRole('region', { name: 'Check No.Of Systems in Use' })).getByText('2')).toBeTruthy();
    expect(calls()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(calls()).toBe(2);
    rerender({ active: false });
    await act(() => vi.advanceTimersByTimeAsync(90_000));
    expect(calls()).toBe(2);
    rerender({ active: true });
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(calls()).toBe(3);
    fireEvent.click(screen.getByRole('button', { name: 'Unlock all masters' }));
    await act(() => vi.advanceTimersByTimeAsync(90_000));
    expect(calls()).toBe(3);
  });
});
