// The registers of the books and the e-invoice screens in the page the devserver serves:
// three opening bills by "Save & next" in the supplier's ledger, a cheque refund cancelled,
// the Tally file under the period's name, the provider setup with its host-bound credentials,
// and the e-invoice list's bulk JSON and its way to sales history.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, test } from 'node:test';
import { api, apiSignIn, demoLogins, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';

const env = {};
before(async () => {
  env.server = await startDevserver({ args: ['--einvoice-mode', 'manual'] });
  env.browser = await launchBrowser();
  env.token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.page = await env.browser.context.newPage();
  await openSignedIn(env.page, { server: env.server.url, token: env.token });
});
after(async () => {
  await env.browser?.close();
  await env.server?.stop();
});

const get = async (p) => {
  const answer = await api(env.server.url, 'GET', p, { token: env.token });
  assert.equal(answer.status, 200, `${p}: ${JSON.stringify(answer.body)}`);
  return answer.body;
};

const isoToday = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

async function downloaded(start) {
  const [download] = await Promise.all([env.page.waitForEvent('download'), start()]);
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

/** Picks the option of a picker whose text starts with `name`. */
async function pick(scope, label, name) {
  const box = scope.getByRole('combobox', { name: label, exact: true });
  await box.click();
  await box.fill(name);
  await env.page.getByRole('listbox').getByRole('option', { name: new RegExp(`^${name}`) }).first().click();
}

const closingOf = async (type, id) => (await get(`/party-ledger/${type}/${id}?from=2000-01-01&to=2100-12-31`)).data.closing;

test('three purchase opening bills by "Save & next", one of "1,20,000", show in the supplier\'s ledger', withLimit(), async () => {
  const supplier = (await get('/suppliers?per_page=5')).data[0];
  const day = isoToday();
  const screen = await openModule(env.page, 'opening-outstanding');
  await screen.getByRole('button', { name: /Add bill/ }).click();
  const dialog = env.page.getByRole('dialog', { name: 'Opening outstanding purchase bill' });
  await pick(dialog, 'Supplier', supplier.name);
  for (const [no, amount] of [['OPN-1', '1,20,000'], ['OPN-2', '500'], ['OPN-3', '75.50']]) {
    await dialog.getByLabel('Bill no', { exact: true }).fill(no);
    await dialog.getByLabel('Bill date', { exact: true }).fill(day);
    await dialog.getByLabel('Outstanding (₹)').fill(amount);
    await dialog.getByRole('button', { name: 'Save & next' }).click();
    await env.page.waitForFunction(() => {
      const box = document.querySelector('[aria-label="Bill no"]');
      return box && box.value === '';
    });
  }
  await dialog.getByRole('button', { name: 'Close', exact: true }).click();
  for (const no of ['OPN-1', 'OPN-2', 'OPN-3']) await screen.getByText(no, { exact: true }).waitFor();
  await screen.getByText('1,20,000.00').first().waitFor();

  const statement = (await get(`/party-ledger/supplier/${supplier.id}?from=${day}&to=${day}`)).data;
  const credits = statement.lines.filter((l) => /Opening purchase bill OPN-/.test(l.narration ?? '')).map((l) => Number(l.credit));
  assert.deepEqual(credits.sort((a, b) => a - b), [75.5, 500, 120000]);

  await openModule(env.page, 'ledger', { partyType: 'supplier', partyId: supplier.id, partyName: supplier.name });
  // The tab takes the party's name once it is chosen.
  const ledger = env.page.getByRole('tabpanel', { name: `Ledger · ${supplier.name}`, exact: true });
  for (const amount of ['1,20,000.00', '500.00', '75.50']) await ledger.getByText(amount, { exact: true }).first().waitFor();
});

test('a cheque refund, then its cancellation with a reason: the patient\'s balance returns', withLimit(), async () => {
  const customer = (await get('/customers?per_page=5')).data.find((c) => !/walk-in/i.test(c.name));
  const before = await closingOf('customer', customer.id);
  const screen = await openModule(env.page, 'cheque-refunds');
  await screen.getByRole('button', { name: /New/ }).click();
  const dialog = env.page.getByRole('dialog', { name: 'Cheque paid back to mediclaim patient' });
  await pick(dialog, 'Patient', customer.name);
  await dialog.getByLabel('Amount (₹)').fill('1,500');
  await dialog.getByLabel('Cheque no').fill('004455');
  await dialog.getByRole('button', { name: /^Save/ }).click();
  await env.page.getByText('Saved', { exact: true }).first().waitFor();
  const row = screen.getByRole('row').filter({ hasText: '004455' });
  await row.waitFor();
  assert.equal(Number(await closingOf('customer', customer.id)), Number(before) + 1500);

  await row.getByRole('button', { name: 'Cancel' }).click();
  const prompt = env.page.getByRole('dialog').filter({ hasText: 'Reason for cancelling?' });
  await prompt.getByRole('textbox').fill('Cheque returned by the bank');
  await prompt.getByRole('button', { name: 'OK' }).click();
  await row.getByText('cancelled', { exact: true }).waitFor();
  assert.equal(Number(await closingOf('customer', customer.id)), Number(before));
});

test('the Tally XML downloads under the period\'s name', withLimit(), async () => {
  const screen = await openModule(env.page, 'tally-export');
  const file = await downloaded(() => screen.getByRole('button', { name: 'Create XML' }).click());
  const day = isoToday();
  assert.equal(file.name, `tally-${day.slice(0, 8)}01-to-${day}.xml`);
  assert.match(file.bytes.toString('utf8'), /<ENVELOPE>[\s\S]*<VOUCHER /);
  await screen.getByRole('button', { name: 'Create XML' }).waitFor();
});

test('setup: automatic with credentials tests "ok"; another base URL shows "Not set"; the list opens a sale', withLimit(), async () => {
  const screen = await openModule(env.page, 'einvoice-settings');
  await screen.getByLabel('How IRNs are made').selectOption('gsp_http');
  await screen.getByLabel('Live base URL').fill('https://api.gsp.example/v1');
  await screen.getByLabel('Sandbox base URL').fill('https://sandbox.gsp.example/v1');
  await screen.getByLabel('Auth path').fill('/auth');
  for (const [label, value] of [['Client ID', 'cid-1'], ['Client secret', 'sec-1'], ['API user name', 'user-1'], ['API password', 'pw-1']])
    await screen.getByLabel(label, { exact: true }).fill(value);
  await screen.getByRole('button', { name: 'Save', exact: true }).click();
  await env.page.getByText('E-invoice settings saved.').first().waitFor();
  assert.equal(await screen.getByLabel('Client ID', { exact: true }).inputValue(), '');
  await screen.getByRole('button', { name: 'Test connection' }).click();
  await env.page.getByText('Connected to api.gsp.example').first().waitFor();

  await screen.getByLabel('Live base URL').fill('https://elsewhere.example/v1');
  await screen.getByRole('button', { name: 'Save', exact: true }).click();
  await env.page.waitForFunction(() => document.querySelectorAll('.einvoice-settings .field').length > 0 &&
    [...document.querySelectorAll('.einvoice-settings .field')].filter((f) => /Not set/.test(f.textContent ?? '')).length === 4);
  const stored = (await get('/integrations/einvoice')).data;
  assert.deepEqual(stored.secrets_set, { client_id: false, client_secret: false, username: false, password: false });
  assert.ok(!JSON.stringify(stored).includes('sec-1'));

  const list = await openModule(env.page, 'einvoices');
  const row = list.getByRole('row').filter({ hasText: 'Sahyadri Medicals LLP' });
  await row.waitFor();
  const file = await downloaded(() => list.getByRole('button', { name: 'Bulk JSON for IRP' }).click());
  assert.match(file.name, /\.json$/);
  assert.ok(Array.isArray(JSON.parse(file.bytes.toString('utf8'))));
  await env.page.getByText(/^Bulk JSON downloaded - upload it on /).first().waitFor();
  await row.dblclick();
  await env.page.waitForFunction(
    () => (JSON.parse(localStorage.getItem('qv.tabs') ?? '{}').tabs ?? []).some((t) => t.key === 'sales-history' && Number.isInteger(t.params?.saleId)),
  );
});
