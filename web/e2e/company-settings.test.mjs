// The company screens against the devserver: a profile save reaching the session, a Settings
// save that leaves another writer's keys alone, a vendor-locked key refused, and the company
// controls sending only what changed.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, apiSignIn, demoLogins, fillSignIn, launchBrowser, startDevserver } from './support.mjs';

const env = {};
before(async () => {
  env.server = await startDevserver(['--seed-locked', 'retention_years']);
  env.browser = await launchBrowser();
  env.token = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const page = await env.browser.context.newPage();
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(env.server.url + '/');
  await fillSignIn(page, demoLogins.admin, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  env.page = page;
});
after(async () => {
  await env.browser?.close();
  await env.server?.stop();
});

const stored = async () => (await api(env.server.url, 'GET', '/company', { token: env.token })).body.data;

/** Opens an entry of a sidebar group. */
async function openEntry(group, entry) {
  const menu = env.page.getByRole('navigation', { name: 'Main menu' });
  const button = menu.getByRole('button', { name: entry, exact: true });
  if (!(await button.isVisible())) await menu.getByRole('button', { name: group, exact: true }).click();
  await button.click();
  await env.page.getByRole('heading', { name: entry }).waitFor();
}

/** The bodies the page sends to a path while `act` runs. */
async function bodiesSent(method, path, act) {
  const bodies = [];
  const listen = (request) => {
    if (request.method() === method && new URL(request.url()).pathname === '/api/v1' + path) bodies.push(request.postDataJSON());
  };
  env.page.on('request', listen);
  try {
    await act();
  } finally {
    env.page.off('request', listen);
  }
  return bodies;
}

test('a profile save shows in the session', async () => {
  const { page } = env;
  await openEntry('Deda Vizod', 'Company Profile');
  await page.getByLabel(/^City/).fill('Nashik');
  await page.getByLabel(/^GSTIN/).fill(' 27abcde1234f1z5 ');
  await page.keyboard.press('Control+s');
  await page.getByText('Company profile saved').waitFor();
  const me = await api(env.server.url, 'GET', '/auth/me', { token: env.token });
  assert.equal(me.body.company.city, 'Nashik');
  assert.equal(me.body.company.gstin, '27ABCDE1234F1Z5');
});

test('Settings sends only its changes; a locked key typed in the box is refused under it', async () => {
  const { page } = env;
  await page.keyboard.press('Control+Shift+P');
  await page.getByRole('heading', { name: 'Settings' }).waitFor();
  const paper = page.getByLabel(/^Thermal paper width/);
  await paper.waitFor();
  await page.waitForFunction(() => document.activeElement?.closest('#settings-printer') !== null);

  // Another session saves the printers after the screen has loaded.
  const printers = { mode: 'network', host: '192.168.1.40', port: 9100, paper: 58 };
  const put = await api(env.server.url, 'PUT', '/integrations/printers', { token: env.token, body: printers });
  assert.equal(put.status, 200, JSON.stringify(put.body));
  const printersStored = (await stored()).settings.printers;

  await page.getByLabel(/^Copies/).fill('9');
  const box = page.getByLabel(/^Other settings keys/);
  const text = JSON.parse(await box.inputValue());
  await box.fill(JSON.stringify({ ...text, shop_note: 'night shift' }, null, 2));
  const bodies = await bodiesSent('PUT', '/company', async () => {
    await page.getByRole('button', { name: /^Save/ }).click();
    await page.getByText('Settings saved').waitFor();
  });
  assert.deepEqual(bodies, [{ settings: { copies: 5, shop_note: 'night shift' } }]);
  const after = (await stored()).settings;
  assert.deepEqual(after.printers, printersStored);
  assert.equal(after.copies, 5);

  await page.waitForFunction(() => {
    const save = [...document.querySelectorAll('#settings-advanced')].length && [...document.querySelectorAll('button')].find((b) => b.offsetParent && /^Save/.test(b.textContent ?? ''));
    return save?.disabled === true;
  });
  const now = JSON.parse(await box.inputValue());
  await box.fill(JSON.stringify({ ...now, retention_years: 1 }));
  await page.getByRole('button', { name: /^Save/ }).click();
  await page.locator('.field-error', { hasText: 'Managed by Quillmere for your shop' }).first().waitFor();
  assert.equal((await stored()).settings.retention_years, 7);
  assert.match(await box.inputValue(), /"retention_years":1/);
  await page.getByRole('button', { name: 'Revert' }).click();
});

test('Company Settings: retention locked, one switch sends one key', async () => {
  const { page } = env;
  await openEntry('System', 'Company Settings');
  const backup = page.getByRole('checkbox', { name: /Take a backup before closing/ });
  await backup.waitFor();
  const bodies = await bodiesSent('PUT', '/shop-controls', async () => {
    await backup.click();
    await page.keyboard.press('Control+s');
    await page.getByText('Saved', { exact: true }).waitFor();
  });
  assert.deepEqual(bodies, [{ backup_before_exit: false }]);
  assert.equal((await stored()).settings.backup_before_exit, false);

  await page.getByRole('tab', { name: 'Data & retention' }).click();
  assert.equal(await page.getByLabel(/Keep detailed data for/).isDisabled(), true);
  await page.getByTitle('Managed by Quillmere for your shop').first().waitFor();
});

test('Website: the sub-domain saved in lower case; a crafted shop code changes nothing', async () => {
  const { page } = env;
  await page.getByRole('tab', { name: 'Website', exact: true }).click();
  const sub = page.getByLabel(/^Sub-domain/);
  await sub.fill('MyShop');
  await page.getByRole('button', { name: 'Save website settings' }).click();
  await page.getByText('Website settings saved').waitFor();
  const read = async () => (await api(env.server.url, 'GET', '/company-website', { token: env.token })).body.data.website;
  assert.equal((await read()).subdomain, 'myshop');
  const crafted = await api(env.server.url, 'PUT', '/company-website', { token: env.token, body: { shop_code: 'elsewhere' } });
  assert.equal(crafted.status, 200);
  assert.equal((await read()).shop_code, 'demo');
});
