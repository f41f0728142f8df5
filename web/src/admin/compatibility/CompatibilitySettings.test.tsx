// The UI & Compatibility screen against a fake Shop Server: levels, company keys, the menu
// editor, import, and the view of a user who may manage users but not settings.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeServer, sessionBody, type Route } from '../../../test/fake-server';
import { AuthProvider } from '../../core/session';
import { CompatContext, NATIVE_COMPAT } from '../../core/shell';
import { TabContext } from '../../core/workspace';
import { KitProviders } from '../../kit/KitProviders';
import { ShortcutScope } from '../../kit/keyboard/ShortcutProvider';
import CompatibilitySettings from './CompatibilitySettings';


const SOFTWARES = [
  { key: 'quillmere', label: 'Quillmere' },
  { key: 'samarth', label: 'SM' },
  { key: 'eco_green', label: 'Ecog' },
  { key: 'marg', label: 'Mrgerp' },
  { key: 'medivision', label: 'Medivs' },
];
const SM_RECORD = { base_software: 'samarth', effective: { navigation: 'samarth', keyboard: 'samarth' } };

function mount(routes: Record<string, Route>, permissions = ['settings.manage', 'users.manage']) {
  localStorage.setItem('qv.token', 'tok');
  const reloadMenu = vi.fn();
  const server = fakeServer({
    'GET /auth/me': { data: sessionBody({ permissions, compatibility: SM_RECORD }) },
    'GET /compatibility': { data: { data: { softwares: SOFTWARES, company: null, branches: [], users: [] } } },
    'GET /branches': { data: { data: [{ id: 2, name: 'Pune', code: 'PUN' }] } },
    'GET /users': { data: { data: [{ id: 9, name: 'Cash Ier', email: 'cash@example.com' }] } },
    'GET /compatibility/shortcuts/samarth': { data: { data: { overrides: {} } } },
    'GET /compatibility/menu/samarth': { data: { data: [] } },
    ...routes,
  });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <KitProviders>
        <AuthProvider>
          <CompatContext.Provider value={{ ...NATIVE_COMPAT, reloadMenu }}>
            <TabContext.Provider value={{ tabId: 't1', moduleKey: 'compatibility', params: {}, nonce: 0, active: true }}>
              <ShortcutScope id="t1">
                <CompatibilitySettings />
              </ShortcutScope>
            </TabContext.Provider>
          </CompatContext.Provider>
        </AuthProvider>
      </KitProviders>
    </QueryClientProvider>,
  );
  return { server, reloadMenu, client };
}

const tab = async (name: string) => userEvent.click(await screen.findByRole('tab', { name }));
const row = (text: string) => screen.getAllByText(text)[0].closest('tr') as HTMLElement;

beforeEach(() => localStorage.clear());

describe('levels', () => {
  it('the company card sends the chosen profile; the subtitle names the profile in force', async () => {
    const { server } = mount({ 'PUT /compatibility/company': { data: {} } });
    expect(
      await screen.findByText('Header menu in use for you: SM. Only the top menu and its shortcut keys change - never your screens or data.'),
    ).toBeInTheDocument();
    const card = screen.getByRole('region', { name: 'Company default' });
    await userEvent.click(within(card).getByLabelText('SM'));
    expect(
      within(card).getByText(
        'The top menu bar shows the SM menu with its shortcut keys, followed by a "Quillmere" menu with all our screens. Screens, colours, the sidebar and your data stay the same.',
      ),
    ).toBeInTheDocument();
    await userEvent.click(within(card).getByRole('button', { name: 'Save' }));
    await screen.findByText('Company experience saved.');
    await userEvent.click(within(card).getByLabelText('Quillmere'));
    await userEvent.click(within(card).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(server.callsTo('PUT /compatibility/company')).toHaveLength(2));
    expect(server.callsTo('PUT /compatibility/company').map((c) => c.body)).toEqual([
      { base_software: 'samarth', coverage: 'full', components: {} },
      { base_software: 'quillmere', coverage: 'native', components: {} },
    ]);
    await waitFor(() => expect(server.callsTo('GET /auth/me').length).toBeGreaterThan(1));
  });

  it('a branch without override, then with one, then after "Remove override"', async () => {
    let branches: unknown[] = [];
    const { server } = mount({
      'GET /compatibility': () => ({ data: { data: { softwares: SOFTWARES, company: null, branches, users: [] } } }),
      'PUT /compatibility/branches/2': () => {
        branches = [{ branch_id: 2, base_software: 'eco_green', coverage: 'full', components: {} }];
        return { data: {} };
      },
      'DELETE /compatibility/branches/2': () => {
        branches = [];
        return { data: {} };
      },
    });
    await tab('Branches');
    const card = await screen.findByRole('region', { name: 'Pune (PUN)' });
    expect(within(card).getByText('uses the company default')).toBeInTheDocument();
    await userEvent.click(within(card).getByRole('button', { name: 'Override' }));
    await userEvent.click(within(card).getByLabelText('Ecog'));
    await userEvent.click(within(card).getByRole('button', { name: 'Save' }));
    await screen.findByText('Pune saved.');
    expect(server.callsTo('PUT /compatibility/branches/2')[0].body).toEqual({ base_software: 'eco_green', coverage: 'full', components: {} });
    await within(card).findByText('Ecog');
    await userEvent.click(within(card).getByRole('button', { name: 'Remove override' }));
    await screen.findByText('Override removed.');
    expect(await within(card).findByText('uses the company default')).toBeInTheDocument();
    expect(within(card).getByRole('button', { name: 'Override' })).toBeInTheDocument();
  });

  it('a users.manage-only user sees the read-only company card and only "Users"', async () => {
    mount({}, ['users.manage']);
    const card = await screen.findByRole('region', { name: 'Company default' });
    expect(within(card).queryByRole('button', { name: 'Save' })).toBeNull();
    for (const radio of within(card).getAllByRole('radio')) expect(radio).toBeDisabled();
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Users']);
    expect(await screen.findByText('No user overrides - everybody uses the branch / company experience.')).toBeInTheDocument();
    await userEvent.selectOptions(screen.getByLabelText('Add a user override'), 'Cash Ier - cash@example.com');
    expect(screen.getByRole('region', { name: 'Cash Ier (cash@example.com)' })).toBeInTheDocument();
  });
});

describe('company keys', () => {
  it('unassigning F2 sends "" with effective null; conflicts ask first and allow only after "Save anyway"', async () => {
    const { server } = mount({ 'PUT /compatibility/shortcuts/samarth': { data: {} } });
    await tab('Shortcuts');
    await screen.findByText('Add item to Short Book (to re-order)');
    await userEvent.click(screen.getByRole('button', { name: 'Unassign Add item to Short Book (to re-order)' }));
    expect(within(row('Add item to Short Book (to re-order)')).getByText('not set')).toBeInTheDocument();
    // Save and Print on one key: both rows marked.
    await userEvent.click(within(row('Save')).getByRole('button', { name: 'Change' }));
    const dialog = await screen.findByRole('dialog', { name: 'Key for Save' });
    fireEvent.keyDown(window, { key: 'P', code: 'KeyP', ctrlKey: true });
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
    expect(within(row('Save')).getByText('Shortcut already assigned to Print')).toBeInTheDocument();
    expect(within(row('Print')).getByText('Shortcut already assigned to Save')).toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', { name: 'Save for company' }));
    const ask = await screen.findByRole('dialog', { name: 'Shortcut conflicts' });
    expect(within(ask).getByText(/^These keys are assigned twice: Ctrl\+P \(Print, Save\)/)).toBeInTheDocument();
    await userEvent.click(within(ask).getByRole('button', { name: 'Cancel' }));
    expect(server.callsTo('PUT /compatibility/shortcuts/samarth')).toHaveLength(0);

    await userEvent.click(screen.getByRole('button', { name: 'Save for company' }));
    await userEvent.click(within(await screen.findByRole('dialog', { name: 'Shortcut conflicts' })).getByRole('button', { name: 'Save anyway' }));
    await screen.findByText('SM shortcuts saved for the company.');
    const body = server.callsTo('PUT /compatibility/shortcuts/samarth')[0].body as Record<string, Record<string, unknown>>;
    expect(body.overrides).toEqual({ shortBook: '', save: 'Ctrl+P' });
    expect(body.effective.shortBook).toEqual({ keys: null, context: 'billing' });
    expect(body.allow_conflicts).toBe(true);
  });

  it('Esc in the key dialog changes nothing, and Ctrl+P there does not print', async () => {
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    mount({});
    await tab('Shortcuts');
    await screen.findByText('Date / date range');
    await userEvent.click(within(row('Date / date range')).getByRole('button', { name: 'Change' }));
    const dialog = await screen.findByRole('dialog', { name: 'Key for Date / date range' });
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
    expect(within(row('Date / date range')).getAllByText('Alt+F2')).toHaveLength(2);
    await userEvent.click(within(row('Date / date range')).getByRole('button', { name: 'Change' }));
    await screen.findByRole('dialog', { name: 'Key for Date / date range' });
    const event = new KeyboardEvent('keydown', { key: 'p', code: 'KeyP', ctrlKey: true, cancelable: true, bubbles: true });
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(print).not.toHaveBeenCalled();
    expect(within(row('Date / date range')).getByText('Ctrl+P')).toBeInTheDocument();
    print.mockRestore();
  });
});

describe('menu', () => {
  it('sends only touched nodes, a cleared order as null; "Default menu" sends []; a refetch keeps edits', async () => {
    let stored: unknown[] = [];
    const { server, reloadMenu, client } = mount({
      'GET /compatibility/menu/samarth': () => ({ data: { data: stored } }),
      'PUT /compatibility/menu/samarth': (call) => {
        stored = (call.body as { items: unknown[] }).items;
        return { data: {} };
      },
    });
    await tab('Menu');
    const order = (await screen.findAllByLabelText('Order of Query'))[0];
    const windowBox = () => screen.getAllByLabelText('Show Window')[0];
    await userEvent.type(order, '25');
    await userEvent.clear(order);
    await userEvent.click(windowBox());
    await act(() => client.invalidateQueries());
    await waitFor(() => expect(server.callsTo('GET /compatibility/menu/samarth').length).toBeGreaterThan(1));
    expect(windowBox()).not.toBeChecked();
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Menu saved.');
    const items = (server.callsTo('PUT /compatibility/menu/samarth')[0].body as { items: Array<{ menu_key: string }> }).items;
    expect(items).toHaveLength(2);
    expect(items.find((i) => i.menu_key === 'samarth/query')).toMatchObject({ hidden: false, label: null, sort: null });
    expect(items.find((i) => i.menu_key === 'samarth/window')).toMatchObject({ hidden: true });
    expect(reloadMenu).toHaveBeenCalledTimes(1);

    await waitFor(() => expect(windowBox()).not.toBeChecked());
    await userEvent.click(screen.getByRole('button', { name: 'Default menu' }));
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(server.callsTo('PUT /compatibility/menu/samarth')).toHaveLength(2));
    expect(server.callsTo('PUT /compatibility/menu/samarth')[1].body).toEqual({ items: [] });
    await waitFor(() => expect(reloadMenu).toHaveBeenCalledTimes(2));
  });
});

describe('import', () => {
  it.each([
    [{ profiles: 2, skipped: [] }, 'Imported 2 profiles.'],
    [{ profiles: 2, skipped: ['Nashik', 'x@y.z'] }, 'Imported 2 profiles · skipped: Nashik, x@y.z.'],
  ])('answers %j with its text, and the same file can be chosen again', async (answer, text) => {
    const { server } = mount({ 'POST /compatibility/import': { data: { data: answer } } });
    await tab('Export / Import');
    const input = (await screen.findByTestId('compat-import-file')) as HTMLInputElement;
    const file = new File(['{}'], 'settings.json', { type: 'application/json' });
    await userEvent.upload(input, file);
    await screen.findByText(text);
    expect(input.value).toBe('');
    await userEvent.upload(input, file);
    await waitFor(() => expect(server.callsTo('POST /compatibility/import')).toHaveLength(2));
    expect(server.callsTo('POST /compatibility/import')[0].body).toBeInstanceOf(FormData);
  });
});
