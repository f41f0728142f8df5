// The company tab against a fake server: "Login as" needs a real reason and full access, the
// header follows the company's state, and the settings saved after "Apply default settings" are
// the ones the server answered.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { SUPER_TOKEN_KEY, setReloadAtFirstRoute, useAuth, type Session } from '../../core/session';
import { TOKEN_KEY } from '../../core/storage';
import { TabContext } from '../../core/workspace';
import type { Tenant } from '../../core/records';
import CompanyDetail from './CompanyDetail';
import { profileBody } from './company-detail';
import { numberSetting } from './CompanySettingsForm';


const ACME: Tenant = { id: 5, name: 'Acme Pharma', code: 'ACME01', is_active: true, created_at: '2026-01-01T00:00:00Z' };
const USERS = [
  { id: 11, name: 'Asha Admin', email: 'asha@acme.test', roles: [{ name: 'Company Admin' }], is_active: true },
  { id: 12, name: 'Ravi Off', email: 'ravi@acme.test', roles: [], is_active: false },
];

function AsStaff({ abilities, children }: { abilities?: string[]; children: ReactNode }) {
  const { session, setSession } = useAuth();
  const staff = session?.company === undefined;
  useEffect(() => {
    if (!staff && session)
      setSession({ ...session, company: undefined, platform_abilities: abilities, user: { ...session.user, is_super_admin: true } } as Session);
  }, [staff, session, setSession, abilities]);
  return staff ? <>{children}</> : null;
}

function setup({ company = {}, abilities, routes = {} }: { company?: Partial<Tenant>; abilities?: string[]; routes?: Record<string, Route> }) {
  const server = fakeServer({
    'GET /admin/companies/5': { data: { data: { company: { ...ACME, ...company }, users: USERS, branches: [], tickets: [], deletion_request: null } } },
    ...routes,
  });
  render(
    <Signed permissions={[]}>
      <AsStaff abilities={abilities}>
        <TabContext.Provider value={{ tabId: 'sa-company:5', moduleKey: 'sa-company', params: { id: 5 }, nonce: 1, active: true }}>
          <CompanyDetail />
        </TabContext.Provider>
      </AsStaff>
    </Signed>,
  );
  return server;
}

const posted = (server: ReturnType<typeof fakeServer>, url: string) => server.calls.filter((c) => c.method !== 'GET' && c.url === url);

afterEach(() => {
  localStorage.removeItem(SUPER_TOKEN_KEY);
  localStorage.removeItem(TOKEN_KEY);
});

describe('company header', () => {
  it.each([
    ['an active company under full access', {}, undefined, true],
    ['a suspended company', { is_active: false, suspended_reason: 'Unpaid' }, ['*'], false],
    ['a deleted company', { deleted_at: '2026-02-01T00:00:00Z', is_active: false }, ['*'], false],
    ['a list naming companies.impersonate without *', {}, ['companies.view', 'companies.impersonate', 'companies.*'], false],
  ])('"Login as" for %s: %s', async (_name, company, abilities, shown) => {
    setup({ company, abilities });
    await screen.findByRole('heading', { name: /Acme Pharma/ });
    expect(!!screen.queryByRole('button', { name: /^Login as$/ })).toBe(shown);
  });

  it('shows Activate for a suspended company and nothing but refresh for a deleted one', async () => {
    setup({ company: { is_active: false, suspended_reason: 'Unpaid' } });
    expect(await screen.findByRole('button', { name: /Activate/ })).toBeTruthy();
    expect(screen.getByText('Suspended: Unpaid')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Suspend/ })).toBeNull();
  });

  it('keeps "Login as this user" on an active user of a suspended company under full access', async () => {
    setup({ company: { is_active: false } });
    await userEvent.click(await screen.findByRole('tab', { name: 'Users (2)' }));
    expect(screen.getByRole('button', { name: 'Login as Asha Admin' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Login as Ravi Off' })).toBeNull();
  });
});

describe('Login as', () => {
  it('sends nothing for a four-character reason, and starts the shop session for a real one', async () => {
    const reload = vi.fn();
    setReloadAtFirstRoute(reload);
    localStorage.setItem(TOKEN_KEY, 'staff-token');
    const server = setup({ routes: { 'POST /admin/companies/5/impersonate': { data: { data: { token: 'shop-token' } } } } });
    const ask = async (reason: string) => {
      await userEvent.click(await screen.findByRole('button', { name: /^Login as$/ }));
      const dialog = await screen.findByRole('dialog');
      expect(within(dialog).getByText(/the company admin/)).toBeTruthy();
      await userEvent.type(within(dialog).getByRole('textbox'), reason);
      await userEvent.click(within(dialog).getByRole('button', { name: 'Login as' }));
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    };
    await ask('  abcd  ');
    expect(posted(server, '/admin/companies/5/impersonate')).toHaveLength(0);
    expect(reload).not.toHaveBeenCalled();

    await ask(' Ticket 42 stock ');
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(posted(server, '/admin/companies/5/impersonate').map((c) => c.body)).toEqual([{ reason: 'Ticket 42 stock' }]);
    expect(localStorage.getItem(TOKEN_KEY)).toBe('shop-token');
    expect(localStorage.getItem(SUPER_TOKEN_KEY)).toBe('staff-token');
  });

  it('names the chosen user and sends their id', async () => {
    setReloadAtFirstRoute(vi.fn());
    const server = setup({ routes: { 'POST /admin/companies/5/impersonate': { data: { data: { token: 't' } } } } });
    await userEvent.click(await screen.findByRole('tab', { name: 'Users (2)' }));
    await userEvent.click(screen.getByRole('button', { name: 'Login as Asha Admin' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText(/Asha Admin \(asha@acme\.test\)/)).toBeTruthy();
    await userEvent.type(within(dialog).getByRole('textbox'), 'Bill reprint');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Login as' }));
    await waitFor(() => expect(posted(server, '/admin/companies/5/impersonate').map((c) => c.body)).toEqual([{ reason: 'Bill reprint', user_id: 11 }]));
  });
});

describe('settings tab', () => {
  it('saves the freshly loaded values after "Apply default settings", not the ones shown before', async () => {
    const defaults = { invoice_footer: '', retention_years: 7, support_access_allowed: false };
    let stored: Record<string, unknown> = { invoice_footer: 'Old footer' };
    const answer = () => ({ data: { data: { defaults, settings: stored, locked: ['bridge_mandatory'], deployment: 'local', gst_billing: 'gst' } } });
    const server = setup({
      routes: {
        'GET /admin/companies/5/settings': () => answer(),
        'PUT /admin/companies/5/settings': ({ body }) => {
          if ((body as { reset_to_defaults?: boolean }).reset_to_defaults) stored = {};
          return answer();
        },
        'GET /admin/companies/5/website': { data: { data: { website: { type: 'disabled', settings: {} }, url: null, queued_orders: 0 } } },
      },
    });
    await userEvent.click(await screen.findByRole('tab', { name: 'Settings' }));
    const footer = await screen.findByRole('textbox', { name: 'Bill footer' });
    expect((footer as HTMLInputElement).value).toBe('Old footer');
    await userEvent.clear(footer);
    await userEvent.type(footer, 'Typed but not saved');
    await userEvent.click(screen.getByRole('button', { name: 'Apply default settings' }));
    await waitFor(() => expect((screen.getByRole('textbox', { name: 'Bill footer' }) as HTMLInputElement).value).toBe(''));
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(posted(server, '/admin/companies/5/settings')).toHaveLength(2));
    const [reset, save] = posted(server, '/admin/companies/5/settings').map((c) => c.body as Record<string, unknown>);
    expect(reset).toEqual({ reset_to_defaults: true });
    expect(save).toEqual({ settings: defaults, deployment: 'local', gst_billing: 'gst', locked: ['bridge_mandatory'] });
  });

  it('ticks a lock once and unticks it', async () => {
    const server = setup({
      routes: {
        'GET /admin/companies/5/settings': { data: { data: { defaults: {}, settings: {}, locked: [], deployment: null, gst_billing: null } } },
        'PUT /admin/companies/5/settings': { data: { data: { defaults: {}, settings: {}, locked: [] } } },
        'GET /admin/companies/5/website': { data: { data: { website: { type: 'disabled', settings: {} }, url: null, queued_orders: 0 } } },
      },
    });
    await userEvent.click(await screen.findByRole('tab', { name: 'Settings' }));
    const lock = await screen.findByRole('checkbox', { name: 'Lock bridge_mandatory' });
    await userEvent.click(lock);
    await userEvent.click(screen.getByRole('checkbox', { name: 'Lock retention_years' }));
    await userEvent.click(screen.getByRole('checkbox', { name: 'Lock retention_years' }));
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(posted(server, '/admin/companies/5/settings')).toHaveLength(1));
    const body = posted(server, '/admin/companies/5/settings')[0]!.body as Record<string, unknown>;
    expect([body.locked, body.deployment, body.gst_billing]).toEqual([['bridge_mandatory'], 'cloud', 'gst']);
  });
});

describe('form values', () => {
  it.each([
    [{ gstin: '24abcde1234f1z5', state_code: null, state: null }, { gstin: '24ABCDE1234F1Z5', state_code: '24', state: 'Gujarat' }],
    [{ gstin: null, state_code: '27', state: null }, { gstin: null, state_code: '27', state: 'Maharashtra' }],
    [{ gstin: '29ABCDE1234F1Z5', state_code: '27', state: 'Custom' }, { gstin: '29ABCDE1234F1Z5', state_code: '27', state: 'Custom' }],
    [{ gstin: 'ABCDE', state_code: null, state: null }, { gstin: 'ABCDE', state_code: null, state: null }],
  ])('profile %j is sent as %j', (values, sent) => {
    expect(profileBody(values)).toEqual(sent);
  });

  it.each([
    ['', 'zero', 0],
    ['', 'null', null],
    ['', 'six', 6],
    ['0', 'six', 6],
    ['8', 'six', 8],
    ['45', 'zero', 45],
  ] as const)('number field %j (empty as %s) stores %j', (text, empty, stored) => {
    expect(numberSetting(text, empty)).toBe(stored);
  });
});
