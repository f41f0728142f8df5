import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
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

describe('new-company wizard', () => {
  async function openWizard(extra: Record<string, unknown> = {}) {
    localStorage.setItem('qv.token', 'tok');
    const server = fakeServer({
      'GET /auth/me': { data: staffSession({ platform_abilities: ['*'], platform_domain: 'shops.test' }) },
      'GET /admin/companies': { data: { data: [], total: 0, last_page: 1 } },
      ...extra,
    });
    render(<AppRoot />);
    const toolbar = await screen.findByRole('search');
    (toolbar.parentElement as HTMLElement).querySelector<HTMLButtonElement>('button.chip')!.click();
    const dialog = await screen.findByRole('dialog');
    return { server, dialog: within(dialog) };
  }
  const type = (input: HTMLElement, text: string) => fireEvent.change(input, { target: { value: text } });

  it('goes from step 1 straight to Review, then Create stops at the admin step', async () => {
    const { server, dialog } = await openWizard();
    type(dialog.getByLabelText(/Pharmacy \/ company name/), 'Shri Ram & Sons');
    expect(dialog.getByText('shri-ram-sons.shops.test - leave empty to make it from the name')).toBeInTheDocument();
    dialog.getByRole('button', { name: /Review/ }).click();
    await dialog.findByRole('button', { name: /Create company/ });
    dialog.getByRole('button', { name: /Create company/ }).click();
    expect(await dialog.findByText('Admin name is required.')).toBeInTheDocument();
    expect(dialog.getByRole('button', { name: /Admin user/ })).toHaveAttribute('aria-current', 'step');
    expect(server.callsTo('POST /admin/companies')).toHaveLength(0);
  });

  it('a 422 on admin_email and gstin goes back to the company step, keeping every value', async () => {
    const { server, dialog } = await openWizard({
      'POST /admin/companies': {
        status: 422,
        data: { message: 'Taken.', errors: { admin_email: ['This email belongs to platform staff.'], gstin: ['Server says no.'] } },
      },
    });
    type(dialog.getByLabelText(/Pharmacy \/ company name/), 'Asha Medicos');
    dialog.getByRole('button', { name: /Admin user/ }).click();
    type(await dialog.findByLabelText(/Admin full name/), 'Asha');
    type(dialog.getByLabelText(/Admin email/), 'support@quillmere.test');
    type(document.querySelector<HTMLInputElement>('input[autocomplete="new-password"]')!, '  abc12345 ');
    dialog.getByRole('button', { name: /Review/ }).click();
    (await dialog.findByRole('button', { name: /Create company/ })).click();
    expect(await dialog.findByText('Server says no.')).toBeInTheDocument();
    expect(dialog.getByRole('button', { name: /^1\s*Company$/ })).toHaveAttribute('aria-current', 'step');
    expect(server.callsTo('POST /admin/companies')[0]!.body).toEqual({
      name: 'Asha Medicos',
      admin_name: 'Asha',
      admin_email: 'support@quillmere.test',
      admin_password: '  abc12345 ',
    });
    expect((dialog.getByLabelText(/Pharmacy \/ company name/) as HTMLInputElement).value).toBe('Asha Medicos');
  });
});
