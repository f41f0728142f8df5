// Supplier rates and substitutes of an item in a real browser, against the devserver's demo
// shop with its seeded purchases. Needs the harness to expose `sales`, `QueryClient`,
// `QueryClientProvider` and `SupplierRatesDialog` (see the wiring notes of the rates area).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { api, apiSignIn, demoLogins, launchBrowser, startDevserver, startHarness, withLimit } from './support.mjs';

let harness;
let server;
let browser;
let page;
let token;

async function itemId(name) {
  const { status, body } = await api(server.url, 'GET', `/items?search=${encodeURIComponent(name)}`, { token });
  assert.equal(status, 200);
  const hit = body.data.find((row) => row.name === name);
  assert.ok(hit, `the demo shop has ${name}`);
  return hit.id;
}

async function showRates(id, name) {
  await page.evaluate(
    ([itemId, itemName]) => {
      const { React, QueryClient, QueryClientProvider, SupplierRatesDialog, mount } = window.harness;
      mount(
        React.createElement(
          QueryClientProvider,
          { client: new QueryClient({ defaultOptions: { queries: { retry: false } } }) },
          React.createElement(SupplierRatesDialog, { itemId, itemName, open: true, onClose() {} }),
        ),
      );
    },
    [id, name],
  );
}

before(async () => {
  harness = await startHarness();
  server = await startDevserver(['--cors-origin', harness.origin]);
  token = await apiSignIn(server.url, demoLogins.admin, server.password);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.goto(harness.pageUrl(server.url));
  await page.waitForFunction(() => window.harness?.ready === true);
  await page.evaluate((t) => window.harness.storage.storageSet(window.harness.storage.TOKEN_KEY, t), token);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await harness?.stop();
});

describe('supplier rates and substitutes against the devserver', () => {
  test('the dialog shows the server rows with both tied suppliers marked best', withLimit(), async () => {
    await showRates(await itemId('Paracip 500 Tablet'), 'Paracip 500 Tablet');
    const dialog = page.getByRole('dialog', { name: 'Supplier rate comparison - Paracip 500 Tablet' });
    const rows = dialog.locator('tbody tr');
    await rows.first().waitFor();
    assert.deepEqual(await rows.locator('td:first-child').allTextContents(), [
      'Pune Pharma Distributors best',
      'Western Medical Agencies best',
      'Deccan Surgicals',
    ]);
    assert.equal(await dialog.locator('tbody tr.row-valid').count(), 2);
  });

  test('an item never bought says so', withLimit(), async () => {
    await showRates(await itemId('Cotton Roll 100g'), 'Cotton Roll 100g');
    await page.getByText('No purchase history for this item yet.').waitFor();
  });

  test('fetchAlternatives returns the seeded substitutes', withLimit(), async () => {
    const id = await itemId('Paracip 500 Tablet');
    const names = await page.evaluate(
      async (itemId) => (await window.harness.sales.fetchAlternatives(itemId)).map((a) => `${a.name}:${a.same_strength}`),
      id,
    );
    assert.deepEqual(names, ['Feverex Syrup 60ml:false', 'Paracip 650 Tablet:true']);
  });
});
