// A phone paired from the Devices screen that reaches the shop through the relay (devserver
// processes; the page comes from a third): online, refused while disabled,
// let in again once enabled, and refused for good after its pairing is reset.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, test } from 'node:test';
import { api, apiSignIn, bound, defaultWait, demoLogins, fillSignIn, launchBrowser, openModule, openSignedIn, startDevserver, withLimit } from './support.mjs';

const env = {};
const TOKEN = 'shop-token-' + randomBytes(16).toString('hex');

async function waitFor(check, what, limitMs = bound(60_000)) {
  const started = Date.now();
  for (;;) {
    if (await check()) return;
    if (Date.now() - started > limitMs) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

before(async () => {
  // The phone's page comes from an origin of its own, which has no part in the pairing.
  env.host = await startDevserver();
  env.relay = await startDevserver(['--relay', '--relay-shop', `demo=${TOKEN}`, '--cors-origin', env.host.url]);
  env.shop = await startDevserver(['--relay-url', env.relay.url, '--relay-token', TOKEN, '--relay-public-url', env.relay.url]);
  await waitFor(async () => (await api(env.relay.url, 'GET', '/bridge/status?shop=demo')).body?.data?.online === true, 'the shop channel');
  env.office = await launchBrowser();
  env.phone = await launchBrowser();
});

after(async () => {
  await env.phone?.close();
  await env.office?.close();
  await env.shop?.stop();
  await env.relay?.stop();
  await env.host?.stop();
});

/**
 * Reloads the phone's page: whether the relay refused its device, and the page stayed out of
 * the shop. The relay's answers are fetched through the test, which keeps each body: the
 * browser's copy of a refused request's body may be gone by the time it is read, as the page
 * moves on at once.
 */
async function reloadRefused(phone) {
  let refused;
  const refusal = new Promise((resolve) => (refused = resolve));
  await phone.route('**/api/v1/bridge/send', async (route) => {
    const response = await route.fetch();
    if (response.status() === 403) refused(await response.json());
    await route.fulfill({ response });
  });
  await phone.reload();
  let timer;
  const body = await Promise.race([
    refusal,
    new Promise((_, reject) => (timer = setTimeout(() => reject(new Error('the relay did not refuse the device')), defaultWait()))),
  ]).finally(() => clearTimeout(timer));
  await phone.unrouteAll({ behavior: 'ignoreErrors' });
  assert.equal(body.code, 'DEVICE_NOT_ALLOWED');
  await phone.getByRole('button', { name: 'Login', exact: true }).waitFor();
  assert.equal(await phone.getByRole('button', { name: 'User menu' }).count(), 0);
}

/** Reloads the phone's page and waits for its workspace, signing in again when it asks. */
async function reloadWorking(phone) {
  await phone.reload();
  const login = phone.getByRole('button', { name: 'Login', exact: true });
  const menu = phone.getByRole('button', { name: 'User menu' });
  await login.or(menu).first().waitFor();
  if (await login.isVisible()) await fillSignIn(phone, demoLogins.cashier, env.shop.password);
  await menu.waitFor();
}

test('"Counter phone": paired with remote on, online through the relay; Disable refuses it, Enable lets it in, Reset pairing refuses its key', withLimit(), async () => {
  const token = await apiSignIn(env.shop.url, demoLogins.admin, env.shop.password);
  const office = await env.office.context.newPage();
  await openSignedIn(office, { server: env.shop.url, token });
  let panel = await openModule(office, 'devices');
  await panel.getByRole('button', { name: 'Add device' }).click();
  const dialog = office.getByRole('dialog', { name: 'Add device (pair a phone)' });
  await dialog.getByLabel('Device name').fill('Counter phone');
  await dialog.getByText(/^Allow this phone outside the shop/).click();
  await dialog.getByRole('button', { name: 'Create pairing QR' }).click();
  const pairing = await dialog.getByLabel('Pairing text').inputValue();
  await dialog.getByRole('button', { name: 'Done' }).click();

  // The phone pastes the text into the connection settings and signs in through the relay.
  const phone = await env.phone.context.newPage();
  await phone.goto(env.host.url + '/');
  await phone.getByRole('button', { name: 'Login', exact: true }).waitFor();
  await phone.getByRole('button', { name: 'Connection', exact: true }).click();
  const settings = phone.getByRole('dialog', { name: 'Server connection' });
  await settings.getByPlaceholder('QVPAIR:…').fill(pairing);
  await settings.getByRole('button', { name: 'Pair', exact: true }).click();
  await settings.getByText('Paired with Demo Pharmacy - remote access ready.').waitFor();
  await phone.keyboard.press('Escape');
  await settings.waitFor({ state: 'detached' });
  await fillSignIn(phone, demoLogins.cashier, env.shop.password);
  await phone.getByRole('button', { name: 'User menu' }).waitFor();
  await phone.getByTitle('Server connection').filter({ hasText: 'Remote shop server' }).first().waitFor();

  // The office sees it online.
  await office.reload();
  panel = await openModule(office, 'devices');
  const row = panel.getByRole('row').filter({ hasText: 'Counter phone' });
  await row.getByText('online', { exact: true }).waitFor();

  // Disabled: the phone's next request is refused.
  await row.getByRole('button', { name: 'Disable' }).click();
  await office.getByText('Device disabled').first().waitFor();
  await reloadRefused(phone);

  // Enabled again: the phone works.
  await row.getByRole('button', { name: 'Enable' }).click();
  await office.getByText(/Device enabled/).first().waitFor();
  await reloadWorking(phone);

  // Reset pairing: the key the phone holds is refused.
  await row.getByRole('button', { name: 'Edit' }).click();
  const edit = office.getByRole('dialog', { name: 'Device - Counter phone' });
  await edit.getByRole('button', { name: 'Reset pairing (revoke)' }).click();
  await office.getByText('Saved', { exact: true }).first().waitFor();
  await waitFor(async () => {
    const listed = await api(env.shop.url, 'GET', '/devices', { token });
    return listed.body.data.find((d) => d.name === 'Counter phone')?.status === 'revoked';
  }, 'the pairing to be reset');
  await reloadRefused(phone);
  await phone.close();
  await office.close();
});
