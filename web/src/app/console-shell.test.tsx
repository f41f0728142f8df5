import { render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { fakeServer, sessionBody } from '../../test/fake-server';
import { toolbarDate } from '../console/shell/ConsoleToolbar';
import { CONSOLE_MODULES, CONSOLE_NAV } from '../console/registry';
import { AppRoot } from './App';

beforeEach(() => {
  localStorage.clear();
  window.location.hash = '#/';
});

function staffSession(extra: Record<string, unknown> = {}) {
  return sessionBody({
    company: null,
    branch: null,
    user: { id: 9, name: 'Meera Rao Iyer', email: 'meera@quillmere.test', is_super_admin: true, platform_role_label: 'Support' },
    ...extra,
  });
}

function openConsole(session: Record<string, unknown>) {
  localStorage.setItem('qv.token', 'tok');
  fakeServer({ 'GET /auth/me': { data: session }, 'GET /admin/companies': { data: { data: [], total: 0, last_page: 1 } } });
  render(<AppRoot />);
}

describe('console registry', () => {
  it('has 18 modules and leaves the company tab out of every group', () => {
    expect(CONSOLE_MODULES).toHaveLength(18);
    expect(CONSOLE_NAV.flatMap((g) => g.items)).not.toContain('sa-company');
    expect(CONSOLE_NAV.flatMap((g) => g.items)).toHaveLength(17);
  });
});

describe('console shell', () => {
  it('without dashboard.view: no Dashboard anywhere, forbidden and unknown stored tabs dropped, qv.tabs untouched', async () => {
    localStorage.setItem(
      'qv.sa.tabs',
      JSON.stringify({ tabs: [{ id: 'sa-env', key: 'sa-env' }, { id: 'nope', key: 'nope' }, { id: 'sa-companies', key: 'sa-companies' }] }),
    );
    openConsole(staffSession({ platform_abilities: ['companies.view', 'env.view'] }));
    const top = await screen.findByRole('navigation', { name: 'Top menu' });
    expect(within(top).getByRole('button', { name: 'Companies' })).toBeInTheDocument();
    expect(within(top).queryByRole('button', { name: 'Dashboard' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Dashboard' })).toBeNull();
    expect(screen.queryByText('Server Environment')).toBeNull();
    expect(await screen.findByRole('heading', { name: 'Companies' })).toBeInTheDocument();
    await waitFor(() => expect(JSON.parse(localStorage.getItem('qv.sa.tabs') ?? '{}').tabs).toHaveLength(1));
    expect(localStorage.getItem('qv.tabs')).toBeNull();
    expect(screen.getByText('Support').closest('.sa-pill')).not.toBeNull();
    expect(screen.getByText('MR')).toBeInTheDocument();
    expect(screen.getByText(toolbarDate(new Date()))).toBeInTheDocument();
    expect(toolbarDate(new Date(2026, 8, 5))).toBe(
      new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short', year: 'numeric' }).format(new Date(2026, 8, 5)),
    );
  });

  it('an empty list opens no tab', async () => {
    openConsole(staffSession({ platform_abilities: [] }));
    expect(await screen.findByText('No tabs open.')).toBeInTheDocument();
    expect(within(screen.getByRole('navigation', { name: 'Top menu' })).queryAllByRole('button')).toHaveLength(0);
  });

  it('a platform user inside a shop gets the shop, not the console', async () => {
    localStorage.setItem('qv.token', 'tok');
    fakeServer({ 'GET /auth/me': { data: sessionBody({ user: { id: 9, name: 'Staff', is_super_admin: true } }) } });
    render(<AppRoot />);
    expect(await screen.findByRole('button', { name: 'User menu' })).toBeInTheDocument();
    expect(screen.queryByText('QV Super Admin')).toBeNull();
  });
});
