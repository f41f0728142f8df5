// The Local Server screen's remote connection against a shop polling a stand-in relay (two
// devserver processes): switched off, on again under a typed code, and off.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, test } from 'node:test';
import { api, apiSignIn, bound, demoLogins, launchBrowser, openModule, openSignedIn, startDevserver } from './support.mjs';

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

const online = async (code) => (await api(env.relay.url, 'GET', `/bridge/status?shop=${code}`)).body?.data?.online === true;

before(async () => {
  env.relay = await startDevserver(['--relay', '--relay-shop', `demo=${TOKEN}`]);
  env.shop = await startDevserver(['--relay-url', env.relay.url, '--relay-token', TOKEN, '--relay-public-url', env.relay.url]);
  await waitFor(() => online('demo'), 'the shop channel');
  env.browser = await launchBrowser();
});

after(async () => {
  await env.browser?.close();
  await env.shop?.stop();
  await env.relay?.stop();
});

// The screen reads its state again every 30 s: "Connected" may take that long by the clock,
// once when the screen opens and once after "Switch on".
const refresh = 30_000;
test('"Switch off", then "Switch on" with "MyShop" sends "myshop" and shows "Connected"', { timeout: bound(40_000) + 2 * refresh }, async () => {
  const token = await apiSignIn(env.shop.url, demoLogins.admin, env.shop.password);
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.shop.url, token });
  const sent = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/local-server/bridge')) sent.push(JSON.parse(request.postData() ?? '{}'));
  });
  const panel = await openModule(page, 'local-server');
  const bridge = panel.locator('section.ls-bridge');
  await bridge.getByText('Connected', { exact: true }).waitFor({ timeout: bound(20_000) + refresh });
  await bridge.getByRole('button', { name: 'Switch off' }).click();
  await page.getByText('Remote connection switched off').waitFor();

  const code = bridge.getByLabel('Shop code (phones type this)');
  await code.fill('My');
  assert.equal(await code.inputValue(), 'my');
  assert.equal(await bridge.getByRole('button', { name: 'Switch on' }).isDisabled(), true);
  await code.fill('MyShop');
  assert.equal(await code.inputValue(), 'myshop');
  await bridge.getByRole('button', { name: 'Switch on' }).click();
  await page.getByText('Secure remote connection is on').waitFor();
  assert.deepEqual(sent.at(-1), { enabled: true, code: 'myshop' });
  await bridge.getByText('myshop', { exact: true }).waitFor();
  await bridge.getByText('Connected', { exact: true }).waitFor({ timeout: bound(90_000) });
  await waitFor(() => online('myshop'), 'the relay to know the code');

  await bridge.getByRole('button', { name: 'Switch off' }).click();
  await page.getByText('Remote connection switched off').waitFor();
  await bridge.getByRole('button', { name: 'Switch on' }).waitFor();
  const info = await api(env.shop.url, 'GET', '/local-server', { token });
  assert.equal(info.body.data.bridge.enabled, false);
  await page.close();
});
