// The Company Settings screen against a fake Shop Server: only changed keys are sent, locked
// controls stay disabled, the flagship series needs flagship bills; the purge wants its exact
// text, and a temporary support login is asked for only with sound answers.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { COMPANY_CONTROL_KEYS, settingOrDefault } from '../../core/records';
import ShopControlsScreen from './ShopControlsScreen';
import { browserDialogs } from './browser-dialogs';


const DEFAULTS = Object.fromEntries(COMPANY_CONTROL_KEYS.map((k) => [k, settingOrDefault({}, k)]));

const RETENTION = {
  records: {
    message_logs: { label: 'Message logs', count: 3, purgeable: true },
    sales: { label: 'Bills', count: 12, purgeable: false },
  },
  cutoffs: { business_before: '2020-01-15', logs_before: '2025-01-15' },
  last_backup: null,
  confirm_text: 'DELETE OLD RECORDS',
};

function setup({
  locked = [] as string[],
  mode = 'local',
  settings = {} as Record<string, unknown>,
  routes = {} as Record<string, Route>,
  params = {} as Record<string, unknown>,
} = {}) {
  const server = fakeServer({
    'GET /shop-controls': { data: { data: { settings: { ...DEFAULTS, ...settings }, locked, deployment: { mode }, company_code: 'demo' } } },
    'PUT /shop-controls': ({ body }) => ({ data: { data: { settings: { ...DEFAULTS, ...settings, ...(body as object) } } } }),
    'GET /data-retention': { data: { data: RETENTION } },
    'GET /support-data': { data: { data: { temporary_access: [], uploads: [] } } },
    'GET /support-access': { data: { data: [], log_enabled: true } },
    ...routes,
  });
  render(
    <InTab permissions={['settings.manage']} tab={{ moduleKey: 'shop-controls', params }}>
      <ShopControlsScreen />
    </InTab>,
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

  const firstTabs: Array<[string, Record<string, unknown>, string]> = [
    ['no parameter', {}, 'General'],
    ['tab support', { tab: 'support' }, 'Support access'],
    ['tab data', { tab: 'data' }, 'Data & retention'],
    ['an unknown tab', { tab: 'nonsense' }, 'General'],
  ];
  it.each(firstTabs)('opens with %s on its sub-tab', async (_, params, shown) => {
    setup({ params });
    expect(await screen.findByRole('tab', { name: shown })).toHaveAttribute('aria-selected', 'true');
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

  it('purges only after the exact text, letter case included, and tells how many went', async () => {
    const server = setup({ routes: { 'POST /data-retention/purge': { data: { data: { deleted: { message_logs: 3 } } } } } });
    await userEvent.click(await screen.findByRole('tab', { name: 'Data & retention' }));
    expect(await screen.findByText('kept (legal)')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Purge old logs…' }));
    const dialog = screen.getByRole('dialog', { name: 'Permanently delete old records' });
    expect(within(dialog).getByText('Message logs: 3')).toBeInTheDocument();
    const confirm = within(dialog).getByLabelText('Type DELETE OLD RECORDS');
    const remove = within(dialog).getByRole('button', { name: 'Delete permanently' });
    await userEvent.type(confirm, 'delete old records');
    expect(remove).toBeDisabled();
    await userEvent.clear(confirm);
    await userEvent.type(confirm, 'DELETE OLD RECORDS');
    await userEvent.click(remove);
    expect(await screen.findByText('Purged 3 old records')).toBeInTheDocument();
    expect(server.callsTo('POST /data-retention/purge').map((c) => c.body)).toEqual([{ confirm: 'DELETE OLD RECORDS' }]);
  });

  it('asks for a temporary support login and sends nothing for unsound answers', async () => {
    const login = { username: 'support-1a2b3c4d', password: 'SECRETPASSWORD12', until: '2027-01-15T16:00:00Z' };
    const server = setup({ routes: { 'POST /support-access/temporary': { data: { data: login } } } });
    const prompt = vi.spyOn(browserDialogs, 'prompt');
    await userEvent.click(await screen.findByRole('tab', { name: 'Support access' }));
    const ask = await screen.findByRole('button', { name: 'Temporary support login…' });
    for (const answers of [['0', 'Ticket 42'], ['100', 'Ticket 42'], ['4', 'abcd'], [null]]) {
      prompt.mockReset();
      for (const a of answers) prompt.mockReturnValueOnce(a);
      await userEvent.click(ask);
    }
    expect(server.callsTo('POST /support-access/temporary')).toHaveLength(0);
    expect(screen.queryByRole('dialog')).toBeNull();

    prompt.mockReset();
    prompt.mockReturnValueOnce('4').mockReturnValueOnce('Ticket 42: stock');
    await userEvent.click(ask);
    const shown = await screen.findByRole('dialog', { name: 'Temporary support login' });
    expect(within(shown).getByText(/User: support-1a2b3c4d/)).toBeInTheDocument();
    expect(within(shown).getByText(/Password: SECRETPASSWORD12/)).toBeInTheDocument();
    expect(server.callsTo('POST /support-access/temporary')[0].body).toEqual({ hours: 4, reason: 'Ticket 42: stock' });
    expect(prompt).toHaveBeenNthCalledWith(1, 'Support access for how many hours? (1-72)', '4');
    prompt.mockRestore();
  });

  it('shows the history by status, and on cloud no help section', async () => {
    const future = new Date(Date.now() + 3_600_000).toISOString();
    setup({
      mode: 'cloud',
      routes: {
        'GET /support-access': {
          data: {
            log_enabled: true,
            data: [
              { id: 2, started_at: future, admin: { name: 'support-1' }, target: { name: 'Asha' }, reason: 'Stock', ticket_ref: 'T-9', actions_count: 2, ended_at: null, expires_at: future },
              { id: 1, started_at: future, reason: 'Old', actions_count: 0, ended_at: future, expires_at: future },
            ],
          },
        },
      },
    });
    await userEvent.click(await screen.findByRole('tab', { name: 'Support access' }));
    const table = await screen.findByRole('table', { name: 'Support access history' });
    expect(within(table).getByText('Active')).toBeInTheDocument();
    expect(within(table).getByText('Ended')).toBeInTheDocument();
    expect(within(table).getByText('(T-9)')).toBeInTheDocument();
    expect(screen.queryByText('Help from Quillmere support (shop server)')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Temporary support login…' })).toBeNull();
  });
});
