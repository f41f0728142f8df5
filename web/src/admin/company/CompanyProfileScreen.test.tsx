// The Company Profile screen against a fake Shop Server: the body its Save sends, a refetch
// that must not overwrite typing, and the drug licence badge.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { fakeServer, sessionBody } from '../../../test/fake-server';
import { AuthProvider } from '../../core/session';
import { KitProviders } from '../../kit/KitProviders';
import CompanyProfileScreen from './CompanyProfileScreen';


const day = (offset: number) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);

function setup(company: Record<string, unknown> = {}) {
  let current = { id: 1, code: 'demo', name: 'Demo Pharmacy', gstin: null, pan: 'AAAPL1234C', settings: { x: 1 }, ...company };
  const server = fakeServer({
    'GET /company': () => ({ data: { data: current } }),
    'PUT /company': { data: { data: current } },
    'GET /auth/me': { data: sessionBody() },
  });
  let client!: QueryClient;
  function Root() {
    const [c] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false } } }));
    client = c;
    return (
      <QueryClientProvider client={c}>
        <KitProviders>
          <AuthProvider>
            <CompanyProfileScreen />
          </AuthProvider>
        </KitProviders>
      </QueryClientProvider>
    );
  }
  render(<Root />);
  return {
    server,
    refetch: async (next: Record<string, unknown>) => {
      current = { ...current, ...next };
      await act(() => client.invalidateQueries());
    },
  };
}

const field = (label: string) => screen.getByLabelText(new RegExp('^' + label.replace(/[().]/g, '\\$&'))) as HTMLInputElement;
const loaded = () => waitFor(() => expect(field('Business name').value).toBe('Demo Pharmacy'));

describe('Company Profile', () => {
  it('saves nothing while clean, and then GSTIN and PAN tidied, blanks as null', async () => {
    const { server } = setup();
    await loaded();
    expect(screen.getByText('Code demo')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /^Save/ })).toBeDisabled();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 's', ctrlKey: true });
    expect(server.callsTo('PUT /company')).toHaveLength(0);

    await userEvent.type(field('GSTIN'), ' 27abcde1234f1z5 ');
    await userEvent.clear(field('PAN'));
    await userEvent.type(field('PAN'), '   ');
    await userEvent.click(screen.getByRole('button', { name: /^Save/ }));
    await waitFor(() => expect(server.callsTo('PUT /company')).toHaveLength(1));
    const body = server.callsTo('PUT /company')[0].body as Record<string, unknown>;
    expect(body).toMatchObject({ name: 'Demo Pharmacy', gstin: '27ABCDE1234F1Z5', pan: null, city: null });
    expect(body).not.toHaveProperty('settings');
  });

  it('keeps typed values when the company is fetched again', async () => {
    const { refetch } = setup();
    await loaded();
    await userEvent.type(field('City'), 'Pune');
    await refetch({ name: 'Renamed elsewhere', city: 'Mumbai' });
    expect(field('City').value).toBe('Pune');
    expect(field('Business name').value).toBe('Demo Pharmacy');
  });

  it.each([
    [0, 'Expires today'],
    [-3, 'Expired 3d ago'],
  ])('a licence expiring at %i days shows %s', async (offset, text) => {
    setup({ drug_licence_expiry: day(offset) });
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it('shows a failed load with Retry', async () => {
    const server = fakeServer({ 'GET /company': { status: 500, data: { message: 'Server error' } } });
    render(
      <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
        <KitProviders>
          <AuthProvider>
            <CompanyProfileScreen />
          </AuthProvider>
        </KitProviders>
      </QueryClientProvider>,
    );
    expect(await screen.findByRole('button', { name: 'Retry' })).toBeInTheDocument();
    expect(server.callsTo('GET /company')).toHaveLength(1);
  });
});
