// The reliability bar of offline billing: 40 bills made by keyboard on the billing screen
// while a proxy between the page and the shop server refuses, cuts (booked but unanswered)
// or holds requests, flipped by a seeded script, with reloads in the middle of sync batches
// and one while the server cannot be reached, reloads while the counter waits for its own
// answer, discards from the outbox dialog (some while the server cannot be reached) and a
// second tab that syncs and discards beside the first. Afterwards every bill the page sent is
// booked exactly once unless a discard forgot it (then it is not booked at all), stock fell
// by exactly what was booked, the bill numbers run without a gap and the device's outbox
// holds only synced bills.
//
// Replay a failing run with QV_E2E_SEED=<the printed seed>.
import assert from 'node:assert/strict';
import net from 'node:net';
import { test, before, after } from 'node:test';
import {
  deviceOutbox,
  keyboardBill,
  launchRoutedBrowser,
  newBillByEnter,
  openBillingAs,
  routePageAssets,
  searchBox,
  seededRandom,
  startChaosProxy,
  typeBill,
} from './outbox-support.mjs';
import { api, apiSignIn, bound, demoLogins, startDevserver, webRoot } from './support.mjs';

const SEED = Number(process.env.QV_E2E_SEED ?? 20261217);
const BILLS = 40;
// Batches of non-prescription items with ample stock in the demo shop.
const BATCHES = ['B01A', 'B02A', 'B03A', 'B06A', 'B07A', 'B18A', 'B20A', 'B22A'];
const SALES = '/api/v1/sales';
const SYNC = '/api/v1/sales/sync';

const flips = [];
const env = {};

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

before(async () => {
  env.origin = `http://localhost:${await freePort()}`;
  env.server = await startDevserver(['--cors-origin', env.origin]);
  env.proxy = await startChaosProxy(env.server.url, { log: (text) => flips.push(`${new Date().toISOString()} ${text}`) });
  env.browser = await launchRoutedBrowser();
  await routePageAssets(env.browser.context, env.origin, webRoot);
  env.admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  env.cashier = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
});

after(async () => {
  await env.browser?.close();
  await env.proxy?.stop();
  await env.server?.stop();
});

async function batchStock() {
  const stock = new Map();
  for (const batchNo of BATCHES) {
    const { body } = await api(env.server.url, 'GET', `/items/lookup?q=${batchNo}`, { token: env.admin });
    const batch = body.data.flatMap((hit) => hit.batches ?? []).find((b) => b.batch_no === batchNo);
    assert.ok(batch, `batch ${batchNo} in the demo shop`);
    stock.set(batchNo, { id: batch.id, quantity: Number(batch.quantity) });
  }
  return stock;
}

/** Every bill's lines, drawn with the seed: 1–3 distinct batches, 1–3 units, never above the shelf. */
function planBills(random, stock) {
  const left = new Map([...stock].map(([no, b]) => [no, b.quantity - 2]));
  const bills = [];
  for (let i = 0; i < BILLS; i += 1) {
    const count = random.int(1, 3);
    const chosen = [];
    while (chosen.length < count) {
      const no = random.pick(BATCHES);
      if (chosen.some((l) => l.batch_no === no)) continue;
      const quantity = Math.min(random.int(1, 3), left.get(no));
      if (quantity <= 0) continue;
      left.set(no, left.get(no) - quantity);
      chosen.push({ batch_no: no, quantity });
    }
    bills.push(chosen);
  }
  return bills;
}

/**
 * The extra faults, drawn with the seed for the bills that are followed by no sync event:
 * a reload while the counter's answer is held, a discard attempt, a second tab. Each comes
 * at least once.
 */
function planFaults(random) {
  const free = [];
  for (let i = 0; i < BILLS; i += 1) if (i % 5 !== 4 && i !== 21) free.push(i);
  const faults = new Array(BILLS).fill(null);
  for (const i of free) {
    const roll = random.next();
    faults[i] = roll < 0.12 ? 'reload-save' : roll < 0.27 ? 'discard' : roll < 0.33 ? 'second-tab' : null;
  }
  for (const kind of ['reload-save', 'discard', 'discard', 'second-tab']) {
    if (faults.filter((f) => f === kind).length >= (kind === 'discard' ? 2 : 1)) continue;
    const open = free.filter((i) => faults[i] === null);
    faults[random.pick(open)] = kind;
  }
  return faults;
}

const CONFIRM_FIRST = 'The shop server must confirm first whether this bill was booked.';

/**
 * Opens "Offline bills" and discards one unsynced row drawn with the seed, sometimes while
 * the server cannot be reached. Answers the outcome and the row's client_uuid.
 */
async function discardAttempt(page, random) {
  const candidates = (await deviceOutbox(page)).filter((r) => ['pending', 'failed', 'conflict'].includes(r.status));
  if (!candidates.length) return { outcome: 'none' };
  const { client_uuid: uuid } = random.pick(candidates);
  const unreachable = random.chance(0.3);
  if (unreachable) await env.proxy.setMode('refuse');
  try {
    await page.locator('.sync-chip').click();
    const dialog = page.getByRole('dialog', { name: 'Offline bills (outbox)' });
    const row = dialog.getByRole('row').filter({ hasText: `${uuid.slice(0, 8)}…` });
    const button = row.getByRole('button', { name: 'Discard' });
    await row.waitFor({ timeout: 30_000 });
    // A run of this tab keeps the button disabled until it ends; the row may turn synced
    // (and lose its button) at any moment.
    for (;;) {
      await page.waitForFunction(
        (prefix) => {
          const rows = [...document.querySelectorAll('[role="dialog"] tr')].filter((tr) => tr.textContent.includes(prefix));
          return rows.length === 0 || rows.some((tr) => [...tr.querySelectorAll('button')].every((b) => !b.disabled));
        },
        `${uuid.slice(0, 8)}…`,
        { timeout: 90_000 },
      );
      if ((await button.count()) === 0) {
        await closeOutbox(page, dialog);
        return { outcome: 'synced-meanwhile', uuid };
      }
      if (await button.click({ timeout: 3_000 }).then(() => true, () => false)) break;
    }
    await page.getByRole('dialog', { name: 'Please confirm' }).getByRole('button', { name: 'Discard' }).click();
    const outcome = await Promise.race([
      row.waitFor({ state: 'detached', timeout: 90_000 }).then(() => 'discarded'),
      dialog.getByText(/^This bill was already booked as /).waitFor({ timeout: 90_000 }).then(() => 'booked'),
      dialog.getByText(CONFIRM_FIRST).waitFor({ timeout: 90_000 }).then(() => 'refused'),
    ]);
    await closeOutbox(page, dialog);
    return { outcome, uuid, unreachable };
  } finally {
    if (unreachable) await env.proxy.setMode('up');
  }
}

/**
 * Escape on the "Offline bills" dialog. Once it has gone, the dialog hands the focus back to
 * the sync chip that opened it, a moment later: only then may the cashier click elsewhere, or
 * the chip takes the focus from the item search again.
 */
async function closeOutbox(page, dialog) {
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.classList.contains('sync-chip'));
}

async function fireOnline(page) {
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
}

async function pendingOnDevice(page) {
  return (await deviceOutbox(page)).filter((r) => r.status === 'pending').length;
}

async function ready(page) {
  await searchBox(page).waitFor({ timeout: bound(60_000) });
  await page.waitForFunction(
    (name) => document.activeElement?.getAttribute('aria-label') === name,
    'Scan Barcode or Enter Name / Composition…',
    { timeout: bound(60_000) },
  );
}

const within = (promise, ms) => Promise.race([promise.then(() => true), new Promise((resolve) => setTimeout(() => resolve(false), ms))]);

test('40 keyboard bills through refusals, cut answers and reloads are booked exactly once', { timeout: bound(90_000) }, async () => {
  console.log(`outbox reliability seed ${SEED} (replay with QV_E2E_SEED=${SEED})`);
  const random = seededRandom(SEED);
  const seedStock = await batchStock();
  const plan = planBills(random, seedStock);
  const faults = planFaults(random);
  const page = await env.browser.context.newPage();
  const counts = {
    holdReloads: 0,
    midBatch: 0,
    unreachableReload: 0,
    offline: 0,
    saved: 0,
    reloadSaves: 0,
    secondTabs: 0,
    discards: { discarded: 0, booked: 0, refused: 0, none: 0, 'synced-meanwhile': 0 },
  };
  const discarded = new Set();
  const discardLog = [];

  try {
    await openBillingAs(page, env.origin, { server: env.proxy.url, token: env.cashier });
    await ready(page);

    const events = ['hold-reload', 'mid-batch-whole', 'hold-reload', 'mid-batch-path', 'hold-reload', 'plain', 'mid-batch-whole', 'hold-reload'];
    let salesMode = 'up';
    for (let i = 0; i < BILLS; i += 1) {
      const eventAfter = i % 5 === 4 ? events[(i - 4) / 5] : null;
      // The counter's own POST /sales: answered, refused or booked-but-cut, as the seed says;
      // the bill before a sync event always stays on the device.
      let wanted = random.pick(['up', 'up', 'refuse', 'cut']);
      if (eventAfter && eventAfter !== 'plain') wanted = random.pick(['refuse', 'cut']);
      if (wanted !== salesMode) {
        env.proxy.setPath(SALES, wanted === 'up' ? null : wanted);
        salesMode = wanted;
      }

      if (faults[i] === 'reload-save') {
        // The server books the counter's bill, its answer waits, and the page reloads.
        env.proxy.setPath(SALES, 'hold');
        await typeBill(page, plan[i]);
        await env.proxy.waitHeld();
        await page.reload();
        env.proxy.releaseHeld();
        env.proxy.setPath(SALES, null);
        salesMode = 'up';
        counts.reloadSaves += 1;
        await ready(page);
      } else {
        const outcome = await keyboardBill(page, plan[i]);
        counts[outcome] += 1;
        await newBillByEnter(page);
      }

      if (faults[i] === 'discard' || faults[i] === 'second-tab') {
        // The lookup by client_uuid shares the path of the counter's POST /sales: it is let
        // through (the attempt itself draws whether the server can be reached at all).
        if (salesMode !== 'up') env.proxy.setPath(SALES, null);
        salesMode = 'up';
        let where = page;
        if (faults[i] === 'second-tab') {
          // A second tab of the same browser: both syncers wake, the second tab discards.
          where = await env.browser.context.newPage();
          await where.bringToFront();
          await openBillingAs(where, env.origin, { server: env.proxy.url, token: env.cashier });
          await ready(where);
          await Promise.all([fireOnline(page), fireOnline(where)]);
          counts.secondTabs += 1;
        }
        const result = await discardAttempt(where, random);
        counts.discards[result.outcome] += 1;
        discardLog.push(`bill ${i}: ${JSON.stringify(result)}`);
        if (result.outcome === 'discarded') discarded.add(result.uuid);
        if (where !== page) {
          await where.close();
          await page.bringToFront();
        }
        // Focus goes back to the item search, as a cashier's click puts it; a closing dialog may
        // hand focus back to its opener a moment later, so the click is made again until it holds.
        await searchBox(page).waitFor({ timeout: bound(60_000) });
        await page.waitForFunction(
          (name) => {
            const box = document.querySelector(`[aria-label="${name}"]`);
            if (box && document.activeElement !== box) box.focus();
            return box != null && document.activeElement === box;
          },
          'Scan Barcode or Enter Name / Composition…',
          { timeout: bound(60_000), polling: 250 },
        );
      }

      if (i === 21) {
        // A page started while the server cannot be reached shows sign-in and keeps the token;
        // the next start drains the outbox.
        await env.proxy.setMode('refuse');
        await page.reload();
        await page.getByRole('button', { name: 'Login', exact: true }).waitFor({ timeout: bound(60_000) });
        assert.ok(await page.evaluate(() => !!localStorage.getItem('qv.token')), 'the token stays while unreachable');
        await env.proxy.setMode('up');
        await page.reload();
        await ready(page);
        counts.unreachableReload += 1;
      }

      if (!eventAfter) continue;
      if (eventAfter === 'hold-reload') {
        // The server books the batch, its answer waits in the proxy, and the page reloads.
        env.proxy.setPath(SYNC, 'hold');
        if ((await pendingOnDevice(page)) > 0) {
          await fireOnline(page);
          if (await within(env.proxy.waitHeld(), bound(20_000))) {
            await page.reload();
            env.proxy.releaseHeld();
            counts.holdReloads += 1;
            env.proxy.setPath(SYNC, null);
            await ready(page);
            continue;
          }
        }
        env.proxy.setPath(SYNC, null);
      } else if (eventAfter.startsWith('mid-batch')) {
        // The connection goes away while a sync batch is at the server.
        let flipped = null;
        env.proxy.onSync(() => {
          if (flipped) return;
          flipped = eventAfter === 'mid-batch-whole' ? env.proxy.setMode('refuse') : Promise.resolve(env.proxy.setPath(SYNC, 'cut'));
        });
        if ((await pendingOnDevice(page)) > 0) {
          await fireOnline(page);
          for (let wait = 0; wait < bound(10_000) / 100 && !flipped; wait += 1) await new Promise((r) => setTimeout(r, 100));
        }
        env.proxy.onSync(null);
        if (flipped) {
          await flipped;
          counts.midBatch += 1;
          await new Promise((r) => setTimeout(r, 300));
          if (eventAfter === 'mid-batch-whole') await env.proxy.setMode('up');
          else env.proxy.setPath(SYNC, null);
        }
      } else {
        await fireOnline(page);
      }
    }

    // Everything up: a bounded wait for the chip to read "Online" with nothing left.
    env.proxy.setPath(SALES, null);
    env.proxy.setPath(SYNC, null);
    await env.proxy.setMode('up');
    const chip = page.locator('.sync-chip');
    let drained = false;
    for (let round = 0; round < 30 && !drained; round += 1) {
      await fireOnline(page);
      drained = await within(
        chip.filter({ hasText: /^Online$/ }).and(page.getByTitle('Online · 0 pending, 0 failed offline bills')).waitFor({ timeout: bound(4_000) }),
        bound(4_500),
      );
      // A bill left "sending" by a reload is not counted on the chip until a run takes it up.
      if (drained) drained = (await deviceOutbox(page)).every((r) => r.status === 'synced');
    }
    assert.ok(drained, 'the chip reads Online with nothing pending or failed');

    assert.ok(flips.length >= 30, `at least 30 mode flips (${flips.length})`);
    assert.ok(counts.midBatch >= 1, 'some flips fell in the middle of a sync batch');
    assert.ok(counts.holdReloads >= 3, `three or more reloads while a sync answer was held (${counts.holdReloads})`);
    assert.equal(counts.unreachableReload, 1);
    assert.ok(counts.offline >= 1, 'some bills were kept on the device');
    assert.ok(counts.reloadSaves >= 1, 'some reloads fell while the counter waited for its answer');
    assert.ok(counts.secondTabs >= 1, 'a second tab synced and discarded beside the first');
    assert.ok(faults.filter((f) => f === 'discard' || f === 'second-tab').length >= 3, 'discards were tried');

    // Every uuid the page sent is booked, each exactly once, except those a discard forgot
    // (after the server said it never booked them): those are not booked at all.
    const sentUuids = [...new Set(env.proxy.sent.map((s) => s.uuid))].sort();
    assert.equal(sentUuids.length, BILLS, 'one client_uuid per bill');
    const { body: list } = await api(env.server.url, 'GET', `/sales?per_page=200`, { token: env.admin });
    const booked = list.data.filter((s) => s.client_uuid);
    const bookedUuids = booked.map((s) => s.client_uuid).sort();
    assert.deepEqual(bookedUuids, sentUuids.filter((u) => !discarded.has(u)));

    // Stock fell by what the booked bills took, free units included.
    const bodies = new Map(env.proxy.sent.filter((s) => !discarded.has(s.uuid)).map((s) => [s.uuid, s.body]));
    const now = await batchStock();
    for (const [batchNo, seedBatch] of seedStock) {
      let taken = 0;
      for (const body of bodies.values())
        for (const it of body.items) if (Number(it.batch_id) === Number(seedBatch.id)) taken += Number(it.quantity) + Number(it.free_qty ?? 0);
      assert.equal(now.get(batchNo).quantity, seedBatch.quantity - taken, `stock of batch ${batchNo}`);
    }

    // The bill numbers run on without a gap or a repeat.
    const numbers = booked.map((s) => Number(String(s.bill_no).match(/(\d+)\D*$/)?.[1])).sort((a, b) => a - b);
    assert.equal(new Set(numbers).size, BILLS - discarded.size, `distinct bill numbers ${JSON.stringify(booked.map((s) => s.bill_no))}`);
    for (let k = 1; k < numbers.length; k += 1) assert.equal(numbers[k], numbers[k - 1] + 1, `bill numbers ${numbers.join(',')}`);

    // The device keeps only synced bills, and "Clear synced" empties it.
    const rows = await deviceOutbox(page);
    assert.equal(rows.length, counts.offline + counts.reloadSaves - discarded.size);
    assert.ok(rows.every((r) => r.status === 'synced'), JSON.stringify(rows));
    await chip.click();
    const dialog = page.getByRole('dialog', { name: 'Offline bills (outbox)' });
    await dialog.getByRole('button', { name: 'Clear synced' }).click();
    await dialog.getByText('Outbox is empty.').waitFor();
    assert.deepEqual(await deviceOutbox(page), []);
    console.log(`outbox reliability: ${JSON.stringify(counts)}, ${flips.length} flips`);
    console.log('discards:\n' + discardLog.join('\n'));
  } catch (error) {
    console.log(`FAILED with seed ${SEED} (replay with QV_E2E_SEED=${SEED})`);
    console.log('flip log:\n' + flips.join('\n'));
    console.log('outbox rows: ' + JSON.stringify(await deviceOutbox(page).catch((e) => String(e)), null, 1));
    console.log('counts: ' + JSON.stringify(counts));
    console.log('faults: ' + JSON.stringify(faults));
    console.log('discards:\n' + discardLog.join('\n'));
    throw error;
  } finally {
    await page.close();
  }
});
