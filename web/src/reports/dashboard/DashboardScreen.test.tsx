// The dashboard against a fake Shop Server: what a failed first load and a failed refresh
// show, which figures open screens for a user without some rights, the reports key, and
// when the empty-shop banner appears.
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { MODULE_INFO, type ModuleInfo } from '../../core/modules';
import { WorkspaceProvider, useWorkspace } from '../../core/workspace';
import DashboardScreen from './DashboardScreen';


const SUMMARY = {
  data: {
    cards: { today_sales: 1234.5, today_bills: 3, near_expiry: 2, salary_due: '4' },
    sales_trend: [],
    payment_modes: [],
    expiring: [],
    top_items: [{ item_id: 1, name: 'Paracip 500', qty: 4, amount: 120 }],
  },
};

function Tabs() {
  const { tabs } = useWorkspace();
  return <output data-testid="tabs">{JSON.stringify(tabs.map((t) => [t.key, t.params]))}</output>;
}

function setup(routes: Record<string, Route>, allowed: (m: ModuleInfo) => boolean = () => true) {
  const server = fakeServer(routes);
  const modules: Record<string, ModuleInfo> = Object.fromEntries(MODULE_INFO.map((m) => [m.key, m]));
  render(
    <InTab permissions={['*']}>
      <WorkspaceProvider modules={modules} canOpen={allowed} storageKey="qv.test.dash.tabs">
        <DashboardScreen />
        <Tabs />
      </WorkspaceProvider>
    </InTab>,
  );
  return server;
}

const opened = () => JSON.parse(screen.getByTestId('tabs').textContent ?? '[]') as Array<[string, unknown]>;

describe('failures', () => {
  it('a failed first load shows the error with Retry, which loads the figures', async () => {
    let fail = true;
    setup({
      'GET /dashboard': () => (fail ? { status: 500, data: { message: 'Server down.' } } : { data: SUMMARY }),
      'GET /default-masters': { data: { data: { shop: { items: 5 } } } },
    });
    expect(await screen.findByText('Server down.')).toBeTruthy();
    expect(screen.queryByText('Today Sales')).toBeNull();
    fail = false;
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('₹ 1,234.50')).toBeTruthy();
    expect(screen.getByText('3 bills')).toBeTruthy();
  });

  it('a failed refresh keeps the last figures under the warning', async () => {
    let fail = false;
    setup({
      'GET /dashboard': () => (fail ? { status: 500, data: { message: 'Server down.' } } : { data: SUMMARY }),
      'GET /default-masters': { data: { data: { shop: { items: 5 } } } },
    });
    expect(await screen.findByText('₹ 1,234.50')).toBeTruthy();
    fail = true;
    await userEvent.click(screen.getByRole('button', { name: /Refresh/ }));
    expect(await screen.findByText('Could not refresh - showing last loaded figures.')).toBeTruthy();
    expect(screen.getByText('₹ 1,234.50')).toBeTruthy();
    expect(screen.getByText('Paracip 500')).toBeTruthy();
  });
});

describe('rights', () => {
  it('a figure whose screen the user may not open has no action; the others open with their parameters', async () => {
    setup(
      { 'GET /dashboard': { data: SUMMARY }, 'GET /default-masters': { data: { data: { shop: { items: 5 } } } } },
      (m) => m.key !== 'stock' && m.key !== 'reports',
    );
    const stockValue = (await screen.findByText('Stock Value')).closest('.stat-card') as HTMLElement;
    expect(stockValue.tagName).toBe('DIV');
    expect((screen.getByText('Near Expiry').closest('button') as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(screen.getByText('Outstanding (Customer)'));
    expect(opened()).toContainEqual(['ledger', { partyType: 'customer' }]);
    // The reports key declines: no Reports tab.
    await userEvent.keyboard('{Control>}f{/Control}');
    expect(opened().some(([key]) => key === 'reports')).toBe(false);
  });

  it('Near Expiry opens the stock list on its filter; the reports key opens Reports when allowed', async () => {
    setup({ 'GET /dashboard': { data: SUMMARY }, 'GET /default-masters': { data: { data: { shop: { items: 5 } } } } });
    await userEvent.click(await screen.findByText('Near Expiry'));
    expect(opened()).toContainEqual(['stock', { filter: 'near_expiry' }]);
    await userEvent.keyboard('{Control>}f{/Control}');
    await waitFor(() => expect(opened().some(([key]) => key === 'reports')).toBe(true));
  });
});

describe('empty shop banner', () => {
  it.each([
    ['no items', { data: { data: { shop: { items: 0 } } } }, true],
    ['one item', { data: { data: { shop: { items: 1 } } } }, false],
    ['a failed read', { status: 500, data: { message: 'no' } }, false],
  ] as const)('%s', async (_what, reply, shown) => {
    const server = setup({ 'GET /dashboard': { data: SUMMARY }, 'GET /default-masters': reply as Route });
    await screen.findByText('Today Sales');
    await waitFor(() => expect(server.callsTo('GET /default-masters').length).toBeGreaterThan(0));
    if (shown) expect(await screen.findByText('Your shop has no medicines yet.')).toBeTruthy();
    else {
      await new Promise((r) => setTimeout(r, 0));
      expect(screen.queryByText('Your shop has no medicines yet.')).toBeNull();
    }
  });
});
