import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer, type Call } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import CloudBackups from './CloudBackups';
import type { ReceivedBackup, SyncKey } from './backups';

const SHOPS = [
  { id: 4, name: 'Sun Pharmacy' },
  { id: 5, name: 'Moon Medicals' },
];
const FULL_KEY = 'qvsk_ABCDEFGHIJKLMNOPQRSTUVWXYZ234567ABCDEFGHIJKLMNOPQRSTUVWXYZ23K7QZ';

function syncKey(id: number, patch: Partial<SyncKey> = {}): SyncKey {
  return {
    id,
    company_id: 4,
    company: { name: 'Sun Pharmacy' },
    name: `Counter ${id}`,
    key_hint: `H${id}ZZ`,
    last_used_at: '2027-01-20T10:30:00Z',
    created_at: '2027-01-02T08:00:00Z',
    ...patch,
  };
}

function received(id: number, patch: Partial<ReceivedBackup> = {}): ReceivedBackup {
  return {
    id,
    created_at: '2027-01-20T10:30:00Z',
    company_id: 5,
    company: { name: 'Moon Medicals' },
    filename: `backup-${id}.zip`,
    source: 'shop-server',
    size: 300,
    ...patch,
  };
}

const byCompany = <T extends { company_id: number }>(rows: T[]) => (call: Call) => {
  const id = (call.params as { company_id?: number } | undefined)?.company_id;
  return { data: { data: id ? rows.filter((r) => r.company_id === id) : rows } };
};

function renderScreen() {
  render(
    <Signed permissions={[]}>
      <CloudBackups />
    </Signed>,
  );
}

const rowOf = async (text: string) => (await screen.findByText(text)).closest('tr')!;
const companyParam = (call: Call | undefined) => (call?.params as { company_id?: number } | undefined)?.company_id;

async function pickShop(user: ReturnType<typeof userEvent.setup>, input: HTMLElement, name: string) {
  await user.click(input);
  await user.click(await screen.findByRole('option', { name: new RegExp(name) }));
}

describe('Cloud Backups: sync keys', () => {
  it('shows only the hint, "never" for an unused key, and revokes after naming key and shop', async () => {
    let revoked = false;
    const server = fakeServer({
      'GET /admin/cloud-backups/keys': () => ({ data: { data: revoked ? [syncKey(2)] : [syncKey(1, { last_used_at: null }), syncKey(2)] } }),
      'DELETE /admin/cloud-backups/keys/1': () => {
        revoked = true;
        return { status: 204 };
      },
    });
    const user = userEvent.setup();
    renderScreen();
    const unused = await rowOf('Counter 1');
    expect(unused).toHaveTextContent('…H1ZZ');
    expect(within(unused).getByText('never')).toBeInTheDocument();
    expect(await rowOf('Counter 2')).not.toHaveTextContent('never');

    await user.click(within(unused).getByRole('button', { name: 'Revoke' }));
    const ask = await screen.findByRole('dialog');
    expect(ask).toHaveTextContent('Revoke the key "Counter 1" of Sun Pharmacy? That shop can no longer send backups.');
    await user.click(within(ask).getByRole('button', { name: 'Revoke' }));
    await waitFor(() => expect(screen.queryByText('Counter 1')).toBeNull());
    expect(server.callsTo('DELETE /admin/cloud-backups/keys/1')).toHaveLength(1);
    expect(document.querySelectorAll('.toast')).toHaveLength(0);
  });

  it('creates a key for a chosen shop, shows it once and keeps only its hint after closing', async () => {
    let keys: SyncKey[] = [];
    const server = fakeServer({
      'GET /admin/companies': { data: { data: SHOPS } },
      'GET /admin/cloud-backups/keys': () => ({ data: { data: keys } }),
      'POST /admin/cloud-backups/keys': () => {
        keys = [syncKey(7, { name: 'Shop server', key_hint: 'K7QZ', last_used_at: null })];
        return { status: 201, data: { key: FULL_KEY, data: keys[0] } };
      },
    });
    const user = userEvent.setup();
    renderScreen();
    await user.click(await screen.findByRole('button', { name: /New key/ }));
    const dialog = await screen.findByRole('dialog', { name: 'New cloud sync key' });
    const shop = within(dialog).getByRole('combobox', { name: 'Shop' });
    await waitFor(() => expect(shop).toHaveFocus());
    expect(within(dialog).getByLabelText('Key name (computer)')).toHaveValue('Shop server');
    const create = within(dialog).getByRole('button', { name: /Create key/ });
    expect(create).toBeDisabled();

    await pickShop(user, shop, 'Sun Pharmacy');
    expect(create).toBeEnabled();
    await user.click(create);

    const shown = await screen.findByRole('dialog', { name: 'Sync key created' });
    expect(shown).toHaveTextContent('Copy this key now - it is shown only once. Give it to the shop.');
    expect(within(shown).getByText(FULL_KEY)).toBeInTheDocument();
    expect(screen.queryByRole('dialog', { name: 'New cloud sync key' })).toBeNull();
    expect(server.callsTo('POST /admin/cloud-backups/keys')[0]!.body).toEqual({ company_id: 4, name: 'Shop server' });
    await user.click(within(shown).getByRole('button', { name: /Copy/ }));
    expect(await screen.findByText('Copied')).toBeInTheDocument();
    expect(await navigator.clipboard.readText()).toBe(FULL_KEY);

    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const row = await rowOf('Shop server');
    expect(row).toHaveTextContent('…K7QZ');
    expect(row).toHaveTextContent('never');
    expect(document.body.textContent).not.toContain(FULL_KEY);
  });

  it('shows the refusal under the field and keeps the dialog open', async () => {
    fakeServer({
      'GET /admin/companies': { data: { data: SHOPS } },
      'GET /admin/cloud-backups/keys': { data: { data: [] } },
      'POST /admin/cloud-backups/keys': { status: 422, data: { message: 'Invalid.', errors: { name: ['The name may not be empty.'] } } },
    });
    const user = userEvent.setup();
    renderScreen();
    await user.click(await screen.findByRole('button', { name: /New key/ }));
    const dialog = await screen.findByRole('dialog', { name: 'New cloud sync key' });
    await pickShop(user, within(dialog).getByRole('combobox', { name: 'Shop' }), 'Moon Medicals');
    await user.clear(within(dialog).getByLabelText('Key name (computer)'));
    await user.click(within(dialog).getByRole('button', { name: /Create key/ }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('The name may not be empty.');
    expect(screen.queryByRole('dialog', { name: 'Sync key created' })).toBeNull();
  });
});

describe('Cloud Backups: the shop picker and received backups', () => {
  it('narrows both tabs to the chosen shop and shows all again once cleared', async () => {
    const server = fakeServer({
      'GET /admin/companies': { data: { data: SHOPS } },
      'GET /admin/cloud-backups/keys': byCompany([syncKey(1), syncKey(2, { company_id: 5, company: { name: 'Moon Medicals' } })]),
      'GET /admin/cloud-backups/received': byCompany([
        received(1, { size: 1_048_577 }),
        received(2, { company_id: 4, company: { name: 'Sun Pharmacy' }, size: 300 }),
      ]),
    });
    const user = userEvent.setup();
    renderScreen();
    await rowOf('Counter 2');
    const picker = screen.getByRole('combobox', { name: 'Shop' });
    await pickShop(user, picker, 'Moon Medicals');
    await waitFor(() => expect(screen.queryByText('Counter 1')).toBeNull());
    expect(screen.getByText('Counter 2')).toBeInTheDocument();
    expect(companyParam(server.callsTo('GET /admin/cloud-backups/keys').at(-1))).toBe(5);

    await user.click(screen.getByRole('tab', { name: 'Backups received' }));
    const moon = await rowOf('backup-1.zip');
    expect(screen.queryByText('backup-2.zip')).toBeNull();
    expect(companyParam(server.callsTo('GET /admin/cloud-backups/received').at(-1))).toBe(5);
    expect(moon).toHaveTextContent('1.0 MB');
    expect(moon).toHaveTextContent('shop-server');

    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(await rowOf('backup-2.zip')).toHaveTextContent('1 KB');
    expect(companyParam(server.callsTo('GET /admin/cloud-backups/received').at(-1))).toBeUndefined();
    await user.click(screen.getByRole('tab', { name: 'Sync keys' }));
    expect(await screen.findByText('Counter 1')).toBeInTheDocument();
    expect(companyParam(server.callsTo('GET /admin/cloud-backups/keys').at(-1))).toBeUndefined();
  });

  it('says so when nothing was received', async () => {
    fakeServer({ 'GET /admin/cloud-backups/keys': { data: { data: [] } }, 'GET /admin/cloud-backups/received': { data: { data: [] } } });
    const user = userEvent.setup();
    renderScreen();
    await user.click(screen.getByRole('tab', { name: 'Backups received' }));
    expect(await screen.findByText('Nothing received yet.')).toBeInTheDocument();
  });
});
