// The item search on the harness page against the devserver, signed in: a scanner types a
// seeded batch barcode and presses Enter at once, and a catalogue medicine joins the shop
// when it is picked.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { api, apiSignIn, demoLogins, launchBrowser, repoRoot, startDevserver, startHarness, withLimit } from './support.mjs';

let harness;
let server;
let browser;

before(async () => {
  harness = await startHarness();
  server = await startDevserver(['--cors-origin', harness.origin]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await harness?.stop();
});

/** A harness page signed in with the user's token, showing one ItemSearch whose picks land in `window.picks`. */
async function openSearch(login) {
  const token = await apiSignIn(server.url, login, server.password);
  const page = await browser.context.newPage();
  await page.goto(harness.pageUrl(server.url));
  await page.waitForFunction(() => window.harness?.ready === true);
  await page.evaluate((t) => {
    const h = window.harness;
    h.storage.storageSet(h.storage.TOKEN_KEY, t);
    window.picks = [];
    const client = new h.QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
    const search = h.React.createElement(h.kit.ItemSearch, {
      autoFocus: true,
      onPick: (item, info) => window.picks.push({ item, info }),
    });
    h.mount(h.React.createElement(h.QueryClientProvider, { client }, search));
  }, token);
  const box = page.getByRole('combobox', { name: /^Search item/ });
  await box.waitFor();
  return { page, box, token };
}

const picks = (page) => page.evaluate(() => window.picks);

test('a scanner burst of a seeded batch barcode and Enter picks its item exactly', withLimit(), async () => {
  const seed = JSON.parse(readFileSync(path.join(repoRoot, 'devserver/seed/demo.json'), 'utf8'));
  const batch = seed.batches.find((b) => typeof b.barcode === 'string' && /^\d{13}$/.test(b.barcode));
  assert.ok(batch, 'the demo seed has a batch with a 13-digit barcode');

  const { page, box } = await openSearch(demoLogins.cashier);
  await box.focus();
  await page.keyboard.type(batch.barcode);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.picks.length > 0);

  const [{ item, info }] = await picks(page);
  assert.deepEqual(info, { query: batch.barcode, exact: true });
  assert.equal(item.name, batch.item);
  assert.ok(item.id > 0);
  const matched = item.batches.find((b) => b.id === item.matched_batch_id);
  assert.equal(matched?.batch_no, batch.batch_no);
  assert.equal(matched?.barcode, batch.barcode);
  assert.equal(await box.inputValue(), '');
  assert.equal(await box.getAttribute('aria-expanded'), 'false');
  assert.equal((await picks(page)).length, 1);
  await page.close();
});

test('a picked catalogue medicine is added to the shop and handed over with its new id', withLimit(), async () => {
  const { page, box, token } = await openSearch(demoLogins.admin);
  await box.fill('Zenpara');
  const row = page.locator('.item-search-list tbody tr', { hasText: 'Zenpara 650 Tablet' });
  await row.getByText('Catalogue').waitFor();
  await row.click();
  await page.waitForFunction(() => window.picks.length > 0);

  const [{ item, info }] = await picks(page);
  assert.equal(info.exact, false);
  assert.equal(item.name, 'Zenpara 650 Tablet');
  assert.ok(Number.isInteger(item.id) && item.id > 0, `a shop id, not ${item.id}`);
  const stored = await api(server.url, 'GET', `/items/${item.id}`, { token });
  assert.equal(stored.status, 200);
  assert.equal(stored.body.data.name, 'Zenpara 650 Tablet');

  // Searched again, it is a shop item now and the catalogue no longer offers it.
  await box.fill('Zenpara');
  const again = page.locator('.item-search-list tbody tr', { hasText: 'Zenpara 650 Tablet' });
  await again.first().waitFor();
  assert.equal(await again.count(), 1);
  assert.equal(await again.getByText('Catalogue').count(), 0);
  await page.close();
});
