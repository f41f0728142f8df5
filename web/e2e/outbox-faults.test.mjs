// Offline bills through the faults that could lose or double one: a discard of a bill the
// server booked though its answer was lost, a discard in one tab while another tab syncs, a
// reload while the counter's answer is held, one bill the server cannot take ahead of good
// ones, and a browser whose storage may not outlive it. Real devserver, real Chromium, the
// loopback proxy between them.
import assert from 'node:assert/strict';
import net from 'node:net';
import { test, before, after } from 'node:test';
import {
  billOutcome,
  deviceOutbox,
  grantPersistentStorage,
  keyboardBill,
  launchPrivateBrowser,
  launchRoutedBrowser,
  newBillByEnter,
  openBillingAs,
  routePageAssets,
  searchBox,
  startChaosProxy,
  typeBill,
} from './outbox-support.mjs';
import { api, apiSignIn, demoLogins, startDevserver, webRoot, withLimit } from './support.mjs';

const SALES = '/api/v1/sales';
const SYNC = '/api/v1/sales/sync';
const WARNING = 'This browser may not keep offline bills after it closes - keep it open until they are sent.';
const env = {};

before(async () => {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  env.origin = `http://localhost:${probe.address().port}`;
  await new Promise((resolve) => probe.close(resolve));
  env.server = await startDevserver(['--cors-origin', env.origin]);
  env.proxy = await startChaosProxy(env.server.url);
  env.browser = await launchRoutedBrowser();
  await routePageAssets(env.browser.context, env.origin, webRoot);
  await grantPersistentStorage(env.browser.context, env.origin);
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.cashier = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
});

after(async () => {
  await env.browser?.close();
  await env.proxy?.stop();
  await env.server?.stop();
});

async function resetProxy() {
  env.proxy.setPath(SALES, null);
  env.proxy.setPath(SYNC, null);
  env.proxy.releaseHeld();
  await env.proxy.setMode('up');
}

/** The sales the server holds under `uuid`. */
async function salesOf(uuid) {
  const { body } = await api(env.server.url, 'GET', `/sales?client_uuid=${uuid}`, { token: env.admin });
  return body.data;
}

async function openCounter(page) {
  await openBillingAs(page, env.origin, { server: env.proxy.url, token: env.cashier });
  await searchBox(page).waitFor({ timeout: 60_000 });
}

/** Makes a bill whose save ends on the device; answers its client_uuid. */
async function offlineBill(page, lines) {
  const before = new Set((await deviceOutbox(page)).map((r) => r.client_uuid));
  assert.equal(await keyboardBill(page, lines), 'offline');
  await newBillByEnter(page);
  const fresh = (await deviceOutbox(page)).filter((r) => !before.has(r.client_uuid));
  assert.equal(fresh.length, 1);
  return fresh[0].client_uuid;
}

function outboxDialog(page) {
  return page.getByRole('dialog', { name: 'Offline bills (outbox)' });
}

async function openOutbox(page) {
  if ((await outboxDialog(page).count()) === 0) await page.locator('.sync-chip').click();
  await outboxDialog(page).waitFor();
  return outboxDialog(page);
}

function outboxRow(page, uuid) {
  return outboxDialog(page).getByRole('row').filter({ hasText: `${uuid.slice(0, 8)}…` });
}

/** Discard on the row of `uuid`, confirmed. */
async function discard(page, uuid) {
  await openOutbox(page);
  await outboxRow(page, uuid).getByRole('button', { name: 'Discard' }).click();
  await page.getByRole('dialog', { name: 'Please confirm' }).getByRole('button', { name: 'Discard' }).click();
}

async function fireOnline(page) {
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
}

test('Discard asks the server first: a booked bill turns synced, an unbooked one goes, no answer refuses', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  try {
    await openCounter(page);
    env.proxy.setPath(SYNC, 'refuse');
    // Booked by the server, its answer cut on the way back.
    env.proxy.setPath(SALES, 'cut');
    const booked = await offlineBill(page, [{ batch_no: 'B01A', quantity: 1 }]);
    // Never reached the server.
    env.proxy.setPath(SALES, 'refuse');
    const unbooked = await offlineBill(page, [{ batch_no: 'B02A', quantity: 1 }]);
    env.proxy.setPath(SALES, null);
    assert.equal((await salesOf(booked)).length, 1);
    assert.equal((await salesOf(unbooked)).length, 0);

    // Without an answer nothing is forgotten.
    await env.proxy.setMode('refuse');
    await discard(page, unbooked);
    await outboxDialog(page).getByText('The shop server must confirm first whether this bill was booked.').waitFor();
    assert.ok((await deviceOutbox(page)).some((r) => r.client_uuid === unbooked));
    await env.proxy.setMode('up');

    await discard(page, booked);
    const invoice = (await salesOf(booked))[0].invoice_no;
    await outboxDialog(page).getByText(`This bill was already booked as ${invoice}.`).waitFor();
    await outboxRow(page, booked).getByText(invoice).waitFor();
    assert.equal(await outboxRow(page, booked).getByRole('button', { name: 'Discard' }).count(), 0);

    await discard(page, unbooked);
    await outboxRow(page, unbooked).waitFor({ state: 'detached' });
    const rows = await deviceOutbox(page);
    assert.deepEqual(
      rows.filter((r) => r.client_uuid === booked || r.client_uuid === unbooked).map((r) => [r.client_uuid, r.status, r.invoice_no]),
      [[booked, 'synced', invoice]],
    );
    // The syncer has nothing left to send twice.
    env.proxy.setPath(SYNC, null);
    await fireOnline(page);
    await page.locator('.sync-chip').filter({ hasText: /^Online$/ }).waitFor({ timeout: 30_000 });
    assert.equal((await salesOf(booked)).length, 1);
    assert.equal((await salesOf(unbooked)).length, 0);
  } finally {
    await resetProxy();
    await page.close();
  }
});

test('a discard in one tab waits while another tab syncs the same bill: one sale', withLimit(), async () => {
  const syncing = await env.browser.context.newPage();
  const other = await env.browser.context.newPage();
  try {
    await openCounter(syncing);
    env.proxy.setPath(SYNC, 'refuse');
    env.proxy.setPath(SALES, 'refuse');
    const uuid = await offlineBill(syncing, [{ batch_no: 'B03A', quantity: 1 }]);
    env.proxy.setPath(SALES, null);
    await openCounter(other);
    await other.locator('.sync-chip').filter({ hasText: /^Sync \d+$/ }).waitFor();

    // A run of one tab reaches the server and books the bill; its answer waits. The other
    // tab discards the same bill meanwhile.
    env.proxy.setPath(SYNC, 'hold');
    await fireOnline(syncing);
    await env.proxy.waitHeld();
    const runningIn = async (page) => (await page.locator('.sync-chip svg.spin').count()) > 0;
    let discarder = null;
    while (!discarder) {
      if (await runningIn(syncing)) discarder = other;
      else if (await runningIn(other)) discarder = syncing;
      else await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await discard(discarder, uuid);
    // The discard waits for the run of the other tab: the row is still there, unjudged.
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    assert.equal(await outboxDialog(discarder).getByRole('status').count(), 0);
    assert.ok((await deviceOutbox(discarder)).some((r) => r.client_uuid === uuid));

    env.proxy.setPath(SYNC, null);
    env.proxy.releaseHeld();
    const invoice = await (async () => {
      for (;;) {
        const sales = await salesOf(uuid);
        if (sales.length) return sales[0].invoice_no;
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    })();
    await outboxDialog(discarder).getByText(`This bill was already booked as ${invoice}.`).waitFor({ timeout: 60_000 });
    const row = (await deviceOutbox(discarder)).find((r) => r.client_uuid === uuid);
    assert.deepEqual([row.status, row.invoice_no], ['synced', invoice]);
    assert.equal((await salesOf(uuid)).length, 1);
  } finally {
    await resetProxy();
    await other.close();
    await syncing.close();
  }
});

test('a reload while the counter waits for its answer leaves the bill under "Offline bills", booked once', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  try {
    await openCounter(page);
    env.proxy.setPath(SALES, 'hold');
    await typeBill(page, [{ batch_no: 'B06A', quantity: 2 }]);
    await env.proxy.waitHeld();
    const sending = (await deviceOutbox(page)).filter((r) => r.status === 'sending');
    assert.equal(sending.length, 1, 'the bill is written ahead before its request leaves');
    const uuid = sending[0].client_uuid;
    assert.equal((await salesOf(uuid)).length, 1, 'the server booked it');

    await page.reload();
    env.proxy.releaseHeld();
    env.proxy.setPath(SALES, null);
    await searchBox(page).waitFor({ timeout: 60_000 });
    await page.getByText('No items yet - search an item or scan a barcode above.').waitFor();
    await fireOnline(page);
    await openOutbox(page);
    const invoice = (await salesOf(uuid))[0].invoice_no;
    await outboxRow(page, uuid).getByText(invoice).waitFor({ timeout: 60_000 });
    await outboxRow(page, uuid).getByText('synced').waitFor();
    assert.equal((await salesOf(uuid)).length, 1);
  } finally {
    await resetProxy();
    await page.close();
  }
});

test('a bill the server cannot take ahead of three good ones fails alone with its message', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  try {
    await openCounter(page);
    env.proxy.setPath(SYNC, 'refuse');
    env.proxy.setPath(SALES, 'refuse');
    const good = [];
    for (const batch_no of ['B07A', 'B18A', 'B20A']) good.push(await offlineBill(page, [{ batch_no, quantity: 1 }]));
    env.proxy.setPath(SALES, null);

    // A stored row whose payments are not objects, older than the good ones.
    const poisoned = await page.evaluate(
      (template) =>
        new Promise((resolve, reject) => {
          const open = indexedDB.open('quillmere');
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const db = open.result;
            const store = db.transaction('outbox', 'readwrite').objectStore('outbox');
            const read = store.get(template);
            read.onsuccess = () => {
              const row = read.result;
              const uuid = crypto.randomUUID();
              const put = store.put({
                ...row,
                client_uuid: uuid,
                payload: { ...row.payload, client_uuid: uuid, payments: [5] },
                created_at: '2020-01-01T00:00:00.000Z',
              });
              put.onsuccess = () => {
                db.close();
                resolve(uuid);
              };
              put.onerror = () => reject(put.error);
            };
          };
        }),
      good[0],
    );
    await page.locator('.sync-chip').filter({ hasText: /^Sync 4$/ }).waitFor({ timeout: 30_000 });

    env.proxy.setPath(SYNC, null);
    await fireOnline(page);
    await page.locator('.sync-chip').filter({ hasText: /^1 failed$/ }).waitFor({ timeout: 60_000 });
    for (const uuid of good) assert.equal((await salesOf(uuid)).length, 1, `good bill ${uuid} booked once`);
    assert.equal((await salesOf(poisoned)).length, 0);
    const row = (await deviceOutbox(page)).find((r) => r.client_uuid === poisoned);
    assert.equal(row.status, 'failed');
    assert.ok(row.last_error, 'the server gave a reason');
    await openOutbox(page);
    await outboxRow(page, poisoned).getByText(row.last_error).waitFor();
    await outboxRow(page, poisoned).getByRole('button', { name: 'Discard' }).waitFor();
  } finally {
    await resetProxy();
    await page.close();
  }
});

test('a browser whose storage is not persistent warns at the offline save and on the chip', withLimit(), async () => {
  const persistent = await env.browser.context.newPage();
  const privateBrowser = await launchPrivateBrowser();
  try {
    await routePageAssets(privateBrowser.context, env.origin, webRoot);
    const page = await privateBrowser.context.newPage();
    await openCounter(page);
    env.proxy.setPath(SYNC, 'refuse');
    env.proxy.setPath(SALES, 'refuse');
    await typeBill(page, [{ batch_no: 'B22A', quantity: 1 }]);
    assert.equal(await billOutcome(page), 'offline');
    await page.getByRole('dialog', { name: 'Saved offline' }).getByText(WARNING).waitFor();
    await newBillByEnter(page);
    const chip = page.locator('.sync-chip');
    await chip.getByTestId('storage-warning').waitFor();
    assert.ok((await chip.getAttribute('title')).endsWith(WARNING));
    await openOutbox(page);
    await outboxDialog(page).getByText(WARNING).waitFor();
    await page.keyboard.press('Escape');

    // The outbox empties and the warning goes.
    env.proxy.setPath(SYNC, null);
    await fireOnline(page);
    await chip.filter({ hasText: /^Online$/ }).waitFor({ timeout: 30_000 });
    await chip.getByTestId('storage-warning').waitFor({ state: 'detached' });

    // A browser that keeps its storage says nothing of the kind.
    await openCounter(persistent);
    env.proxy.setPath(SALES, 'refuse');
    env.proxy.setPath(SYNC, 'refuse');
    assert.equal(await keyboardBill(persistent, [{ batch_no: 'B22A', quantity: 1 }]), 'offline');
    assert.equal(await persistent.getByText(WARNING).count(), 0);
    await newBillByEnter(persistent);
    await persistent.locator('.sync-chip').filter({ hasText: /^Sync \d+$/ }).waitFor();
    assert.equal(await persistent.getByTestId('storage-warning').count(), 0);
  } finally {
    await resetProxy();
    await persistent.close();
    await privateBrowser.close();
  }
});
