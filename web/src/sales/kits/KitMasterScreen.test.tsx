// Kit Master in jsdom against a fake Shop Server: the Save checks (the quantity fault
// included), the body sent, and a refusal kept in the dialog.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeServer, type Route } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import { apiClient } from '../../core/http';
import { TabContext } from '../../core/workspace';
import KitMasterScreen from './KitMasterScreen';
import { checkKit, kitDraft, BAD_QUANTITY, NAME_MISSING, NO_ITEMS } from './kit-form';


const original = apiClient.defaults.adapter;
afterEach(() => {
  apiClient.defaults.adapter = original;
});

const KIT = {
  id: 3,
  code: 'K-FEVER',
  name: 'Fever kit',
  description: 'd',
  is_active: true,
  items: [
    { item_id: 5, quantity: 10, item: { name: 'Paracip 650' } },
    { item_id: 6, quantity: 1, item: null },
  ],
};

describe('the kit checks', () => {
  const draft = kitDraft(KIT);

  it.each([
    ['abc', BAD_QUANTITY],
    ['', BAD_QUANTITY],
    ['0', BAD_QUANTITY],
    ['-1', BAD_QUANTITY],
    ['1e400', BAD_QUANTITY],
  ])('refuses the quantity "%s"', (quantity, message) => {
    const check = checkKit({ ...draft, items: [draft.items[0], { ...draft.items[1], quantity }] });
    expect(check).toEqual({ ok: false, message, rows: { 1: message } });
  });

  it('needs a name and a medicine, and sends numbers', () => {
    expect(checkKit({ ...draft, name: '  ' })).toMatchObject({ ok: false, message: NAME_MISSING });
    expect(checkKit({ ...draft, items: [] })).toMatchObject({ ok: false, message: NO_ITEMS });
    expect(checkKit({ ...draft, code: ' ', items: [{ ...draft.items[0], quantity: '2.5' }] })).toEqual({
      ok: true,
      body: { code: null, name: 'Fever kit', description: 'd', is_active: true, items: [{ item_id: 5, quantity: 2.5 }] },
    });
    // A missing item's name shows as its id.
    expect(draft.items[1].name).toBe('#6');
  });
});

function setup(permissions: string[], routes: Record<string, Route> = {}) {
  const server = fakeServer({
    'GET /kits': { data: { data: [{ id: 3, code: 'K-FEVER', name: 'Fever kit', items_count: 2, is_active: true }], total: 1, last_page: 1 } },
    'GET /kits/3': { data: { data: KIT } },
    ...routes,
  });
  render(
    <Signed permissions={permissions}>
      <TabContext.Provider value={{ tabId: 't1', moduleKey: 'kits', params: {}, nonce: 0, active: true }}>
        <KitMasterScreen />
      </TabContext.Provider>
    </Signed>,
  );
  return { server, user: userEvent.setup() };
}

describe('Kit Master', () => {
  it('refuses a bad quantity on its row and sends nothing, then saves the fixed kit', async () => {
    const { server, user } = setup(['masters.manage'], { 'PUT /kits/3': { data: { data: KIT } } });
    await user.dblClick(await screen.findByText('Fever kit'));
    const dialog = await screen.findByRole('dialog', { name: 'Kit Fever kit' });
    const qty = within(dialog).getByLabelText('Qty of #6');
    await user.clear(qty);
    await user.type(qty, 'abc');
    await user.click(within(dialog).getByRole('button', { name: /^Save/ }));
    expect(within(dialog).getAllByText(BAD_QUANTITY).length).toBeGreaterThan(0);
    expect(qty).toHaveAttribute('aria-invalid', 'true');
    expect(server.callsTo('PUT /kits/3')).toHaveLength(0);

    fireEvent.change(qty, { target: { value: '3' } });
    await user.click(within(dialog).getByRole('button', { name: /^Save/ }));
    await waitFor(() => expect(server.callsTo('PUT /kits/3')).toHaveLength(1));
    expect(server.callsTo('PUT /kits/3')[0].body).toEqual({
      code: 'K-FEVER',
      name: 'Fever kit',
      description: 'd',
      is_active: true,
      items: [
        { item_id: 5, quantity: 10 },
        { item_id: 6, quantity: 3 },
      ],
    });
    expect(await screen.findByText('Kit saved')).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('asks for the name of a new kit', async () => {
    const { server, user } = setup(['masters.manage']);
    await user.click(await screen.findByRole('button', { name: /New kit/ }));
    const dialog = await screen.findByRole('dialog', { name: 'New kit' });
    expect(within(dialog).getByRole('checkbox', { name: 'Active' })).toBeChecked();
    await user.click(within(dialog).getByRole('button', { name: /^Save/ }));
    expect(within(dialog).getAllByText(NAME_MISSING).length).toBeGreaterThan(0);
    expect(server.calls.filter((c) => c.method !== 'GET')).toHaveLength(0);
  });

  it('lets a viewer open a kit, offers no new or delete, and shows the server’s refusal', async () => {
    const { user } = setup(['masters.view'], { 'PUT /kits/3': { status: 403, data: {} } });
    await screen.findByText('Fever kit');
    expect(screen.queryByRole('button', { name: /New kit/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Delete kit/ })).toBeNull();
    await user.dblClick(screen.getByText('Fever kit'));
    const dialog = await screen.findByRole('dialog', { name: 'Kit Fever kit' });
    await user.click(within(dialog).getByRole('button', { name: /^Save/ }));
    expect(await within(dialog).findByText('You do not have permission for this action.')).toBeInTheDocument();
  });
});
