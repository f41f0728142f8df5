// The generic master screen on the harness page against the devserver: the manufacturers with
// the maker's catalogue (search, adopt-and-edit, a 422 kept in the form, delete), and a cashier
// who sees no write controls and whose direct write is refused by the server.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { api, apiSignIn, demoLogins, launchBrowser, startDevserver, startHarness, withLimit } from './support.mjs';

let harness;
let server;
let browser;
let adminToken;

before(async () => {
  harness = await startHarness();
  server = await startDevserver(['--cors-origin', harness.origin]);
  browser = await launchBrowser();
  adminToken = await apiSignIn(server.url, demoLogins.admin, server.password);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await harness?.stop();
});

/** A harness page signed in with the token, showing one MasterCrud; resolves once the session has loaded. */
async function openMaster(token, settings) {
  const page = await browser.context.newPage();
  await page.goto(harness.pageUrl(server.url));
  await page.waitForFunction(() => window.harness?.ready === true);
  await page.evaluate(
    ({ token, settings }) => {
      const h = window.harness;
      const R = h.React;
      h.storage.storageSet(h.storage.TOKEN_KEY, token);
      const client = new h.QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
      function Who() {
        const { session } = h.session.useAuth();
        return session ? R.createElement('span', { id: 'signed-in' }, session.user.name) : null;
      }
      h.mount(
        R.createElement(
          h.QueryClientProvider,
          { client },
          R.createElement(h.session.AuthProvider, null, R.createElement(Who), R.createElement(h.kit.MasterCrud, settings)),
        ),
      );
    },
    { token, settings },
  );
  await page.locator('#signed-in').waitFor();
  return page;
}

const MANUFACTURERS = {
  title: 'Manufacturers',
  entity: 'Manufacturer',
  path: '/manufacturers',
  managePermission: 'masters.manage',
  catalog: true,
  fields: [
    { key: 'name', label: 'Name', required: true, span: 2 },
    { key: 'code', label: 'Code' },
    { key: 'is_active', label: 'Active', type: 'checkbox', default: true },
  ],
  columns: [
    { key: 'name', label: 'Name', sortable: true },
    { key: 'code', label: 'Code' },
  ],
};

const rowNamed = (page, name) => page.locator('tbody tr', { has: page.getByText(name, { exact: true }) });

async function search(page, text) {
  await page.getByPlaceholder('Search manufacturers…').fill(text);
}

test('manufacturers with the catalogue: search, adopt and edit, a 422, delete', withLimit(), async () => {
  const listed = await api(server.url, 'GET', '/manufacturers?with_catalog=1&per_page=200', { token: adminToken });
  assert.equal(listed.status, 200);
  const shopRow = listed.body.data.find((r) => r.source !== 'catalog');
  const catalogRow = listed.body.data.find((r) => r.source === 'catalog');
  assert.ok(shopRow && catalogRow, 'the demo seed has shop and catalogue manufacturers');

  const page = await openMaster(adminToken, MANUFACTURERS);
  try {
    // Search narrows the list on the server.
    await page.locator('tbody tr:not(.dt-state)').first().waitFor();
    await search(page, shopRow.name);
    await page.waitForFunction((text) => {
      const rows = [...document.querySelectorAll('tbody tr:not(.dt-state)')];
      return rows.length > 0 && rows.every((r) => r.textContent.toLowerCase().includes(text));
    }, shopRow.name.toLowerCase());
    await rowNamed(page, shopRow.name).getByRole('button', { name: 'Delete (Ctrl+Y)' }).waitFor();

    // A catalogue row: no delete; "Use in my shop & edit" adopts, then edits the new record.
    await search(page, catalogRow.name);
    const row = rowNamed(page, catalogRow.name);
    await row.getByText('Quillmere', { exact: true }).waitFor();
    assert.equal(await row.getByRole('button', { name: 'Delete (Ctrl+Y)' }).count(), 0);
    await row.getByRole('button', { name: 'Use in my shop & edit' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Edit Manufacturer').waitFor();
    await page.getByText(`"${catalogRow.name}" added to your shop from the Quillmere masters.`).waitFor();
    assert.equal(await dialog.getByRole('textbox', { name: /^Name/ }).inputValue(), catalogRow.name);
    await dialog.getByRole('textbox', { name: /^Code/ }).fill('K1ADOPT');
    await page.keyboard.press('Control+s');
    await page.getByText('Manufacturer saved').waitFor();
    await dialog.waitFor({ state: 'detached' });
    await rowNamed(page, catalogRow.name).getByText('My shop', { exact: true }).waitFor();
    const adopted = await api(server.url, 'GET', `/manufacturers?search=${encodeURIComponent(catalogRow.name)}`, { token: adminToken });
    const mine = adopted.body.data.filter((r) => r.name === catalogRow.name);
    assert.equal(mine.length, 1);
    assert.equal(mine[0].code, 'K1ADOPT');

    // A 422 stays in the form under its field; Ctrl+S sends again once fixed.
    await page.getByRole('button', { name: /New Manufacturer/ }).click();
    await dialog.getByText('New Manufacturer').waitFor();
    assert.equal(await dialog.getByRole('checkbox', { name: 'Active' }).isChecked(), true);
    await dialog.getByRole('textbox', { name: /^Code/ }).fill('K1NEW');
    await page.keyboard.press('Control+s');
    const nameCell = dialog.locator('.field', { has: page.getByRole('textbox', { name: /^Name/ }) });
    await nameCell.getByRole('alert').getByText('The name field is required.').waitFor();
    assert.equal(await dialog.getByRole('textbox', { name: /^Code/ }).inputValue(), 'K1NEW');
    await dialog.getByRole('textbox', { name: /^Name/ }).fill('K1 Test Labs');
    await page.keyboard.press('Control+s');
    await page.getByText('Manufacturer saved').first().waitFor();
    await dialog.waitFor({ state: 'detached' });

    // Delete with the confirmation.
    await search(page, 'K1 Test Labs');
    const created = rowNamed(page, 'K1 Test Labs');
    await created.getByRole('button', { name: 'Delete (Ctrl+Y)' }).click();
    const confirm = page.getByRole('dialog');
    await confirm.getByText('Delete this manufacturer?').waitFor();
    await confirm.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.getByText('Manufacturer deleted').waitFor();
    await created.waitFor({ state: 'detached' });
    const gone = await api(server.url, 'GET', '/manufacturers?search=K1%20Test%20Labs', { token: adminToken });
    assert.equal(gone.body.data.length, 0);
  } finally {
    await page.close();
  }
});

test('a cashier sees no New, Edit or Delete, and the same PUT sent directly is refused', withLimit(), async () => {
  const listed = await api(server.url, 'GET', '/manufacturers?per_page=5', { token: adminToken });
  const target = listed.body.data[0];
  const cashierToken = await apiSignIn(server.url, demoLogins.cashier, server.password);

  const page = await openMaster(cashierToken, MANUFACTURERS);
  try {
    await page.locator('.state-error, tbody tr').first().waitFor();
    assert.equal(await page.getByRole('button', { name: /New Manufacturer/ }).count(), 0);
    assert.equal(await page.getByRole('button', { name: /Edit \(F4\)|Use in my shop|Delete \(Ctrl\+Y\)/ }).count(), 0);
  } finally {
    await page.close();
  }

  // Customers, which a cashier may read: rows, but no write controls on them.
  const customers = await openMaster(cashierToken, {
    ...MANUFACTURERS,
    title: 'Customers',
    entity: 'Customer',
    path: '/customers',
    catalog: false,
  });
  try {
    await customers.locator('tbody tr:not(.dt-state)').first().waitFor();
    assert.ok((await customers.locator('tbody tr:not(.dt-state)').count()) > 0);
    assert.equal(await customers.getByRole('button', { name: /New Customer|Edit \(F4\)|Delete \(Ctrl\+Y\)/ }).count(), 0);
  } finally {
    await customers.close();
  }

  const put = await api(server.url, 'PUT', `/manufacturers/${target.id}`, { token: cashierToken, body: { name: 'Renamed by cashier' } });
  assert.equal(put.status, 403);
  const after = await api(server.url, 'GET', `/manufacturers/${target.id}`, { token: adminToken });
  assert.equal(after.body.data.name, target.name);
});
