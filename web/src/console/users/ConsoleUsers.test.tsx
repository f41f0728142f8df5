import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { InTab } from '../../../test/signed-in';
import { InWorkspace } from '../../../test/workspace-tab';
import ConsoleUsers from './ConsoleUsers';
import { ResetPasswordModal } from './ResetPasswordModal';
import Staff from './Staff';

// The signed-in viewer of the test session is user 7, "Asha Rao".
const ME = { id: 7, name: 'Asha Rao', email: 'asha@example.com', is_super_admin: true, is_active: true };
const OTHER_OWNER = { id: 8, name: 'Other Owner', email: 'other@quillmere.test', is_super_admin: true, is_active: true };
const SHOP_USER = { id: 21, name: 'Ravi Shop', email: 'ravi@shop.test', company: { id: 3, name: 'Twin Chemists' }, is_active: true };
const GONE_USER = { id: 22, name: 'Gita Gone', email: 'gita@shop.test', company: { id: 3, name: 'Twin Chemists' }, is_active: false };

function usersServer() {
  return fakeServer({
    'GET /admin/users': (call) => {
      const params = call.params as { super?: number };
      const data = params.super ? [ME, OTHER_OWNER] : [SHOP_USER, GONE_USER];
      return { data: { data, total: data.length, last_page: 1 } };
    },
    'GET /admin/companies': { data: { data: [], total: 0 } },
    'POST /admin/users/21/active': { data: { message: 'User disabled.' } },
    'POST /admin/users/22/active': { data: { message: 'User enabled.' } },
    'POST /admin/super-admins': { status: 201, data: { data: { id: 30 } } },
    'POST /admin/users/7/password': { data: { message: 'ok' } },
  });
}

// A real workspace: the company links open tabs. Any module key serves as the screen's tab.
const renderUsers = () =>
  render(
    <InWorkspace module="customers" permissions={[]}>
      <ConsoleUsers />
    </InWorkspace>,
  );

const buttonsOf = (row: HTMLElement) => within(row).queryAllByRole('button').map((b) => b.textContent?.trim());

describe('Users screen', () => {
  it('offers each row only its own actions: super admins are never disabled, only the viewer resets their own', async () => {
    const user = userEvent.setup();
    usersServer();
    renderUsers();
    const shopRow = await screen.findByRole('row', { name: /Ravi Shop/ });
    expect(buttonsOf(shopRow)).toEqual(['Twin Chemists', 'Reset password', 'Disable']);
    expect(buttonsOf(screen.getByRole('row', { name: /Gita Gone/ }))).toEqual(['Twin Chemists', 'Reset password', 'Enable']);

    await user.click(screen.getByRole('tab', { name: 'Super admins' }));
    const mine = await screen.findByRole('row', { name: /Asha Rao/ });
    expect(within(mine).getByText('you')).toBeInTheDocument();
    expect(buttonsOf(mine)).toEqual(['Reset password']);
    expect(buttonsOf(screen.getByRole('row', { name: /Other Owner/ }))).toEqual([]);
    expect(screen.queryByRole('columnheader', { name: 'Company' })).toBeNull();
  });

  it('asks before disabling, enables at once', async () => {
    const user = userEvent.setup();
    const server = usersServer();
    renderUsers();
    await user.click(within(await screen.findByRole('row', { name: /Ravi Shop/ })).getByRole('button', { name: /Disable/ }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog).toHaveTextContent('Disable Ravi Shop? They are logged out immediately.');
    expect(server.callsTo('POST /admin/users/21/active')).toHaveLength(0);
    await user.click(within(dialog).getByRole('button', { name: 'Disable' }));
    await waitFor(() => expect(server.callsTo('POST /admin/users/21/active').map((c) => c.body)).toEqual([{ is_active: false }]));
    expect(await screen.findByText('User disabled')).toBeInTheDocument();

    await user.click(within(screen.getByRole('row', { name: /Gita Gone/ })).getByRole('button', { name: /Enable/ }));
    await waitFor(() => expect(server.callsTo('POST /admin/users/22/active').map((c) => c.body)).toEqual([{ is_active: true }]));
  });
});

describe('adding platform staff', () => {
  const cases = [
    { password: 'abcd12345', enabled: false, why: 'nine characters' },
    { password: 'abcdefghij', enabled: false, why: 'no digit' },
    { password: 'abcde12345', enabled: true, why: 'ten with letters and digits' },
  ];

  it.each(cases)('super admin dialog: $why', async ({ password, enabled }) => {
    const user = userEvent.setup();
    const server = usersServer();
    renderUsers();
    await user.click(await screen.findByRole('tab', { name: 'Super admins' }));
    await user.click(screen.getByRole('button', { name: /Add super admin/ }));
    const dialog = await screen.findByRole('dialog', { name: 'Add super admin' });
    const [name, email, pass] = within(dialog).getAllByRole('textbox');
    await user.type(name!, ' Ravi Rao ');
    await user.type(email!, 'ravi@quillmere.test ');
    await user.type(pass!, password);
    const add = within(dialog).getByRole('button', { name: /^Add/ });
    expect(add).toHaveProperty('disabled', !enabled);
    if (!enabled) return;
    await user.click(add);
    await waitFor(() =>
      expect(server.callsTo('POST /admin/super-admins').map((c) => c.body)).toEqual([
        { name: 'Ravi Rao', email: 'ravi@quillmere.test', password },
      ]),
    );
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Add super admin' })).toBeNull());
  });

  it.each(cases)('staff dialog: $why', async ({ password, enabled }) => {
    const user = userEvent.setup();
    const server = fakeServer({
      'GET /admin/super-admins': { data: { data: [ME], roles: [{ key: 'super_admin', label: 'Owner', abilities: ['*'] }, { key: 'support', label: 'Support', abilities: ['tickets.*'] }] } },
      'POST /admin/super-admins': { status: 201, data: { data: { id: 31 } } },
    });
    render(
      <InTab permissions={[]}>
        <Staff />
      </InTab>,
    );
    await user.click(await screen.findByRole('button', { name: /Add staff/ }));
    const dialog = await screen.findByRole('dialog', { name: 'Add platform staff' });
    expect(within(dialog).getByRole('combobox')).toHaveValue('support');
    const [name, email, pass] = within(dialog).getAllByRole('textbox');
    await user.type(name!, 'Tara');
    await user.type(email!, 'tara@quillmere.test');
    await user.type(pass!, password);
    const add = within(dialog).getByRole('button', { name: /^Add/ });
    expect(add).toHaveProperty('disabled', !enabled);
    if (!enabled) return;
    await user.click(add);
    await waitFor(() =>
      expect(server.callsTo('POST /admin/super-admins').map((c) => c.body)).toEqual([
        { name: 'Tara', email: 'tara@quillmere.test', password, platform_role: 'support' },
      ]),
    );
  });
});

describe('Platform Staff & Roles', () => {
  it('reads a row without a role as the owner, keeps the viewer from disabling themselves, and explains each role', async () => {
    const user = userEvent.setup();
    const server = fakeServer({
      'GET /admin/super-admins': {
        data: {
          data: [ME, { id: 9, name: 'Old Owner', email: 'old@quillmere.test', is_active: true }],
          roles: [
            { key: 'super_admin', label: 'Super Admin (owner)', abilities: ['*'] },
            { key: 'support', label: 'Support', abilities: ['tickets.*', 'users.view'] },
            { key: 'idle', label: 'Idle', abilities: [] },
          ],
        },
      },
      'PUT /admin/super-admins/9': { data: { data: { id: 9 } } },
    });
    render(
      <InTab permissions={[]}>
        <Staff />
      </InTab>,
    );
    const old = await screen.findByRole('row', { name: /Old Owner/ });
    expect(within(old).getByRole('combobox')).toHaveValue('super_admin');
    expect(within(screen.getByRole('row', { name: /Asha Rao/ })).getByRole('button', { name: /Disable Asha Rao/ })).toBeDisabled();
    await user.click(within(old).getByRole('button', { name: /Disable Old Owner/ }));
    await waitFor(() =>
      expect(server.callsTo('PUT /admin/super-admins/9').map((c) => c.body)).toEqual([{ platform_role: 'super_admin', is_active: false }]),
    );
    expect(screen.getByText('Everything, including logging in as a shop user (support access).')).toBeInTheDocument();
    expect(screen.getByText('tickets.*, users.view')).toBeInTheDocument();
    const idle = screen.getByText('Idle', { selector: 'strong' }).closest('.card')!;
    expect(idle.querySelector('.muted')?.textContent).toBe('');
  });
});

describe('ResetPasswordModal', () => {
  it('sends the password, reports the sign-outs and closes; the viewer’s own needs ten characters', async () => {
    const user = userEvent.setup();
    const server = fakeServer({
      'POST /admin/users/21/password': { data: { message: 'ok' } },
      'POST /admin/users/7/password': { data: { message: 'ok' } },
    });
    const onClose = vi.fn();
    const onDone = vi.fn();
    const { rerender } = render(
      <InTab permissions={[]}>
        <ResetPasswordModal user={{ id: 21, name: 'Ravi Shop', email: 'ravi@shop.test' }} onClose={onClose} onDone={onDone} />
      </InTab>,
    );
    const dialog = await screen.findByRole('dialog', { name: 'Reset password - Ravi Shop' });
    expect(dialog).toHaveTextContent('ravi@shop.test. Copy the new password before saving');
    const field = within(dialog).getByRole('textbox');
    const save = within(dialog).getByRole('button', { name: /Reset password/ });
    await user.type(field, 'abcdefgh');
    expect(within(dialog).getByText('Use letters and numbers.')).toBeInTheDocument();
    expect(save).toBeDisabled();
    await user.clear(field);
    await user.type(field, 'abcdef12');
    await user.click(save);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onDone).toHaveBeenCalled();
    expect(server.callsTo('POST /admin/users/21/password').map((c) => c.body)).toEqual([{ password: 'abcdef12' }]);
    expect(await screen.findByText('Password reset for Ravi Shop - logged out everywhere')).toBeInTheDocument();

    rerender(
      <InTab permissions={[]}>
        <ResetPasswordModal user={{ id: 7, name: 'Asha Rao' }} onClose={onClose} />
      </InTab>,
    );
    const own = await screen.findByRole('dialog', { name: 'Reset password - Asha Rao' });
    expect(within(own).getByRole('textbox')).toHaveValue('');
    await user.type(within(own).getByRole('textbox'), 'abcdef123');
    expect(within(own).getByText('At least 10 characters.')).toBeInTheDocument();
    expect(within(own).getByRole('button', { name: /Reset password/ })).toBeDisabled();
  });
});
