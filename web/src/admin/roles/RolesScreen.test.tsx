// The roles screen against a fake server: unsaved ticks outlive a background refetch, the "*"
// role stays as it is, and a user-wise block is saved as an override.
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { Signed } from '../../../test/signed-in';
import RolesScreen from './RolesScreen';


const PERMS = [
  { key: 'sales.view', label: 'View sales', module: 'sales' },
  { key: 'sales.create', label: 'Create sales', module: 'sales' },
];

let client: QueryClient | null = null;
function Grab() {
  client = useQueryClient();
  return null;
}

function setup(roles: unknown[]) {
  const server = fakeServer({
    'GET /roles': { data: { data: roles } },
    'GET /permissions': { data: { data: PERMS } },
    'GET /users': { data: { data: [{ id: 4, name: 'Chetan' }] } },
    'GET /users/4/permissions': { data: { data: { user: { name: 'Chetan' }, roles: ['Cashier'], from_roles: ['sales.view', 'sales.create'], overrides: {} } } },
    'PUT /users/4/permissions': { data: { message: 'ok' } },
    'GET /auth/me': { status: 500, data: {} },
  });
  render(
    <Signed permissions={['roles.manage']}>
      <Grab />
      <RolesScreen />
    </Signed>,
  );
  return server;
}

describe('roles screen', () => {
  it('keeps an unsaved tick through a refetch of the roles', async () => {
    const server = setup([{ id: 2, name: 'Cashier', permissions: ['sales.view'], is_system: true, users_count: 1 }]);
    const chip = await screen.findByRole('button', { name: /Create sales/ });
    expect(chip.getAttribute('aria-pressed')).toBe('false');
    await userEvent.click(chip);
    expect(screen.getByRole('button', { name: /^Save/ })).toBeEnabled();
    await act(async () => {
      await client?.invalidateQueries();
    });
    await waitFor(() => expect(server.callsTo('GET /roles').length).toBeGreaterThan(1));
    expect(screen.getByRole('button', { name: /Create sales/ }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: /^Save/ })).toBeEnabled();
  });

  it('never counts the "*" role as changed', async () => {
    setup([{ id: 1, name: 'Company Admin', permissions: ['*'], is_system: true }]);
    const chip = await screen.findByRole('button', { name: /Create sales/ });
    expect(chip).toBeDisabled();
    expect(screen.getByText('All permissions')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /^Save/ })).toBeDisabled();
  });

  it('saves a user-wise block as a false override', async () => {
    const server = setup([{ id: 2, name: 'Cashier', permissions: ['sales.view'], is_system: true }]);
    await userEvent.click(await screen.findByRole('tab', { name: 'User-wise rights' }));
    await userEvent.click(await screen.findByRole('option', { name: 'Chetan' }));
    await userEvent.click(await screen.findByRole('button', { name: /Create sales/ }));
    await userEvent.click(screen.getByRole('button', { name: /^Save/ }));
    await waitFor(() => expect(server.callsTo('PUT /users/4/permissions')).toHaveLength(1));
    expect(server.callsTo('PUT /users/4/permissions')[0].body).toEqual({ overrides: { 'sales.create': false } });
  });
});
