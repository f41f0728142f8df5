// The website panel against a fake Shop Server: names tidied, an unknown settings key and the
// console's shop code sent back as they came.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { fakeServer } from '../../../test/fake-server';
import { KitProviders } from '../KitProviders';
import { WebsitePanel } from './WebsitePanel';


const WEBSITE = {
  type: 'hosted',
  is_active: true,
  subdomain: 'old',
  domain: 'shop.example.in',
  shop_code: 'VENDOR-7',
  website_uuid: 'w-1',
  settings: { stock_mode: 'manual', ordering: true, x_future: { keep: [1] } },
};

function setup(admin = false) {
  const server = fakeServer({
    'GET /company-website': { data: { data: { website: WEBSITE, url: null, queued_orders: 2 } } },
    'PUT /company-website': { data: { data: {} } },
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <KitProviders>
        <WebsitePanel path="/company-website" admin={admin} />
      </KitProviders>
    </QueryClientProvider>,
  );
  return server;
}

describe('WebsitePanel', () => {
  it('sends the sub-domain in lower case, a cleared domain as null, unknown keys and the shop code as they came', async () => {
    const server = setup();
    const sub = (await screen.findByLabelText(/^Sub-domain/)) as HTMLInputElement;
    expect(screen.queryByLabelText(/Shop code/)).toBeNull();
    expect(screen.getByText(/Website id/).textContent).toContain('w-1 · orders waiting for the shop: 2.');
    await userEvent.clear(sub);
    await userEvent.type(sub, 'MyShop');
    expect(sub.value).toBe('myshop');
    await userEvent.clear(screen.getByLabelText(/^Own domain/));
    await userEvent.click(screen.getByRole('checkbox', { name: 'Home delivery' }));
    await userEvent.click(screen.getByRole('button', { name: 'Save website settings' }));
    await waitFor(() => expect(server.callsTo('PUT /company-website')).toHaveLength(1));
    expect(server.callsTo('PUT /company-website')[0].body).toEqual({
      type: 'hosted',
      is_active: true,
      subdomain: 'myshop',
      domain: null,
      shop_code: 'VENDOR-7',
      settings: { ...WEBSITE.settings, home_delivery: true },
    });
  });

  it('shows the shop code to the console', async () => {
    setup(true);
    expect(((await screen.findByLabelText(/^Shop code \(bridge\)/)) as HTMLInputElement).value).toBe('VENDOR-7');
  });
});
