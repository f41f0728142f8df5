// The bill format screen against a fake Shop Server: what it opens with, the number hint, and
// the requests its Save sends in which cases.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, useState, type ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { fakeServer, sessionBody, type Route } from '../../../test/fake-server';
import { AuthProvider, useAuth, type Session } from '../../core/session';
import { KitProviders } from '../../kit/KitProviders';
import { nextBillHint } from './bill-format-form';
import BillFormatScreen from './BillFormatScreen';


const LOGO = 'data:image/png;base64,iVBORw0KGgo=';

function WithSession({ settings, permissions, children }: { settings: Record<string, unknown>; permissions: string[]; children?: ReactNode }) {
  const { session, setSession } = useAuth();
  useEffect(() => {
    setSession({
      user: { id: 7, name: 'Asha Rao', preferences: {} },
      company: { id: 1, name: 'Demo Pharmacy', settings },
      branch: { id: 3, name: 'Main' },
      permissions,
    } as unknown as Session);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setSession]);
  return session ? <>{children}</> : null;
}

const SERIES = { data: { next: 183574, digits: 6, prefix: null, reset: 'never' } };

function setup({
  settings = {},
  permissions = ['settings.manage'],
  routes = {},
}: { settings?: Record<string, unknown>; permissions?: string[]; routes?: Record<string, Route> } = {}) {
  const server = fakeServer({
    'GET /settings/bill-number': { data: SERIES },
    'PUT /company': { data: { data: {} } },
    'POST /settings/bill-number': { data: { data: {} } },
    'GET /auth/me': { data: sessionBody({ company: { id: 1, name: 'Demo Pharmacy', settings }, permissions }) },
    ...routes,
  });
  function Root() {
    const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } }));
    return (
      <QueryClientProvider client={client}>
        <KitProviders>
          <AuthProvider>
            <WithSession settings={settings} permissions={permissions}>
              <BillFormatScreen />
            </WithSession>
          </AuthProvider>
        </KitProviders>
      </QueryClientProvider>
    );
  }
  render(<Root />);
  return server;
}

type Saved = { settings: Record<string, unknown> & { bill_format: Record<string, unknown> } };

// A field's label also holds its hint, so labels are matched at their start.
const field = (label: string) =>
  screen.getByLabelText(new RegExp('^' + label.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&'))) as HTMLInputElement & HTMLSelectElement;

async function seriesLoaded() {
  await waitFor(() => expect(field('Next bill number').value).toBe('183574'));
}

async function save(server: ReturnType<typeof fakeServer>) {
  await userEvent.click(screen.getByRole('button', { name: 'Save' }));
  await waitFor(() => expect(server.callsTo('PUT /company').length).toBe(1));
}

describe('the number hint', () => {
  it.each([
    [{ next: '42', digits: '5', prefix: 'CM/' }, 'Next bill: CM/00042'],
    [{ next: '', digits: '', prefix: '' }, 'Next bill: 000001'],
    [{ next: '0', digits: '0', prefix: 'A' }, 'Next bill: A000001'],
    [{ next: '1234567', digits: '3', prefix: '' }, 'Next bill: 1234567'],
  ])('%j → %s', (series, hint) => {
    expect(nextBillHint(series)).toBe(hint);
  });
});

describe('bill format screen', () => {
  it('opens with the stored format, fills the series and shows the typed hint', async () => {
    setup({ settings: { bill_format: { theme: 'nope', page: 'nope', tagline: 'Since 1990' }, default_gst_rate: 12, bill_print_type: 'normal' } });
    expect(screen.getByRole('radio', { name: /Chemist bill/ }).getAttribute('aria-checked')).toBe('true');
    expect(field('Page size').value).toBe('a4_half');
    expect(field('Tagline under shop name').value).toBe('Since 1990');
    expect(field('Default GST % for new items').value).toBe('12');
    expect(field('Default bill type').value).toBe('normal');
    expect(field('Ctrl+P / Print bill uses').value).toBe('bill');
    await seriesLoaded();

    await userEvent.clear(field('Prefix (optional)'));
    await userEvent.type(field('Prefix (optional)'), 'CM/');
    fireEvent.change(field('Digits'), { target: { value: '5' } });
    fireEvent.change(field('Next bill number'), { target: { value: '42' } });
    expect(screen.getByText('Next bill: CM/00042')).toBeTruthy();
  });

  it('saves the format, then the changed series, then refreshes the session', async () => {
    const server = setup();
    await seriesLoaded();
    await userEvent.click(screen.getByRole('radio', { name: /SM - dot-matrix/ }));
    await userEvent.type(field('Prefix (optional)'), 'CM/');
    fireEvent.change(field('Digits'), { target: { value: '5' } });
    fireEvent.change(field('Next bill number'), { target: { value: '42' } });
    await userEvent.click(screen.getByRole('button', { name: 'Normal bill' }));
    await save(server);
    expect(await screen.findByText('Bill format saved.')).toBeTruthy();

    const body = server.callsTo('PUT /company')[0].body as Saved;
    expect(body.settings).toMatchObject({
      bill_number_label: 'cash_memo',
      default_gst_rate: 5,
      invoice_layout: 'bill',
      bill_print_type: 'normal',
      bill_no_digits: 5,
      bill_no_prefix: 'CM/',
      bill_no_reset: 'never',
    });
    expect(body.settings.bill_format).toMatchObject({ theme: 'dot_matrix', page: 'a4_half', min_rows: 8 });
    expect(server.callsTo('POST /settings/bill-number')[0].body).toEqual({ next: 42, digits: 5, prefix: 'CM/' });
    const order = server.calls.map((c) => `${c.method} ${c.url}`).filter((k) => /PUT \/company|POST \/settings|GET \/auth\/me/.test(k));
    expect(order).toEqual(['PUT /company', 'POST /settings/bill-number', 'GET /auth/me']);
  });

  it('a change to the restart rule alone is saved with the company and sends no series', async () => {
    const server = setup();
    await seriesLoaded();
    await userEvent.selectOptions(field('Restart numbering'), 'financial_year');
    await save(server);
    expect(await screen.findByText('Bill format saved.')).toBeTruthy();
    expect((server.callsTo('PUT /company')[0].body as Saved).settings.bill_no_reset).toBe('financial_year');
    expect(server.callsTo('POST /settings/bill-number')).toHaveLength(0);
  });

  it('never posts a series that was not loaded', async () => {
    const server = setup({ routes: { 'GET /settings/bill-number': { status: 500, data: { message: 'Server down' } } } });
    await waitFor(() => expect(server.callsTo('GET /settings/bill-number').length).toBe(1));
    fireEvent.change(field('Next bill number'), { target: { value: '42' } });
    await save(server);
    expect(await screen.findByText('Bill format saved.')).toBeTruthy();
    expect(server.callsTo('POST /settings/bill-number')).toHaveLength(0);
  });

  it('a failed company save sends no series and says why', async () => {
    const server = setup({ routes: { 'PUT /company': { status: 422, data: { message: 'Invalid', errors: { 'settings.bill_format.logo': ['The logo must be an image.'] } } } } });
    await seriesLoaded();
    fireEvent.change(field('Next bill number'), { target: { value: '42' } });
    await save(server);
    expect(await screen.findByText('The logo must be an image.')).toBeTruthy();
    expect(server.callsTo('POST /settings/bill-number')).toHaveLength(0);
    expect(server.callsTo('GET /auth/me')).toHaveLength(0);
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('"Reset to defaults" keeps the logo and shows it again; a cleared "Minimum rows" saves 0; "chemist" is kept', async () => {
    const server = setup({
      settings: {
        invoice_layout: 'chemist',
        bill_format: { theme: 'branded', logo: LOGO, show_logo: false, tagline: 'Old', min_rows: 12 },
      },
    });
    await seriesLoaded();
    expect(field('Ctrl+P / Print bill uses').value).toBe('chemist');
    await userEvent.click(screen.getByRole('button', { name: 'Reset to defaults' }));
    expect(field('Tagline under shop name').value).toBe('');
    await userEvent.clear(field('Minimum rows'));
    await save(server);
    const saved = (server.callsTo('PUT /company')[0].body as Saved).settings;
    expect(saved.invoice_layout).toBe('chemist');
    expect(saved.bill_format).toMatchObject({ theme: 'modern', logo: LOGO, show_logo: true, tagline: '', min_rows: 0 });
  });

  it('is read-only without the right to manage settings', async () => {
    setup({ permissions: ['sales.view'] });
    await seriesLoaded();
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(field('Prefix (optional)').closest('fieldset:disabled')).not.toBeNull();
  });
});
