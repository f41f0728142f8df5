import { describe, expect, it } from 'vitest';
import { chipState, filterPerms, groupPerms, humanize, mayRetake, roleDirty, sameOverrides, toggleOverride, type Role } from './rights';

describe('user-wise chips', () => {
  const cashier = { from_roles: ['sales.create', 'sales.view'] };
  const boss = { from_roles: ['*'] };

  it.each([
    // roles, overrides, key, state
    [cashier, {}, 'sales.create', 'role'],
    [cashier, {}, 'reports.view', 'none'],
    [cashier, { 'reports.view': true }, 'reports.view', 'granted'],
    [cashier, { 'sales.create': false }, 'sales.create', 'blocked'],
    [cashier, { 'sales.create': true }, 'sales.create', 'role'],
    [boss, {}, 'anything.at_all', 'role'],
    [boss, { 'sales.create': true }, 'sales.create', 'granted'],
  ] as const)('%j with %j: %s is %s', (u, o, key, state) => {
    expect(chipState(u, o, key)).toBe(state);
  });

  it('a tap blocks a role right, gives a missing one, and a second tap returns to the roles', () => {
    let o = toggleOverride(boss, {}, 'sales.create');
    expect(o).toEqual({ 'sales.create': false });
    expect(chipState(boss, o, 'sales.create')).toBe('blocked');
    o = toggleOverride(boss, o, 'sales.create');
    expect(o).toEqual({});
    expect(toggleOverride(cashier, {}, 'reports.view')).toEqual({ 'reports.view': true });
  });

  it('compares overrides as maps', () => {
    expect(sameOverrides({ a: true, b: false }, { b: false, a: true })).toBe(true);
    expect(sameOverrides({ a: true }, { a: false })).toBe(false);
    expect(sameOverrides({ a: true }, { a: true, b: true })).toBe(false);
  });
});

describe('role-wise editing', () => {
  const role: Role = { id: 2, name: 'Cashier', permissions: ['sales.view', 'sales.create'], is_system: true };
  const all: Role = { id: 1, name: 'Company Admin', permissions: ['*'], is_system: true };

  it('is dirty only for a real change', () => {
    expect(roleDirty(role, { name: ' Cashier ', rights: new Set(['sales.create', 'sales.view']) })).toBe(false);
    expect(roleDirty(role, { name: 'Till', rights: new Set(role.permissions) })).toBe(true);
    expect(roleDirty(role, { name: 'Cashier', rights: new Set(['sales.view']) })).toBe(true);
    expect(roleDirty(all, { name: 'Other', rights: new Set() })).toBe(false);
  });

  it('keeps unsaved ticks through a refetch', () => {
    expect(mayRetake(false, false, true)).toBe(false);
    expect(mayRetake(true, false, true)).toBe(true);
    expect(mayRetake(false, true, true)).toBe(true);
    expect(mayRetake(false, false, false)).toBe(true);
  });

  it('filters by key, label or module and groups in catalogue order', () => {
    const perms = [
      { key: 'sales.view', label: 'View sales', module: 'sales' },
      { key: 'purchase_orders.manage', label: 'Orders', module: 'purchase_orders' },
      { key: 'sales.margin', label: 'See margins', module: 'sales' },
    ];
    expect(filterPerms(perms, ' MARGIN ').map((p) => p.key)).toEqual(['sales.margin']);
    expect(filterPerms(perms, 'purchase_orders.man').map((p) => p.key)).toEqual(['purchase_orders.manage']);
    expect(groupPerms(perms).map((g) => [g.module, g.perms.length])).toEqual([
      ['sales', 2],
      ['purchase_orders', 1],
    ]);
    expect(humanize('purchase_orders')).toBe('Purchase Orders');
  });
});
