// Users, roles and rights, the logs, security and devices in the page the devserver serves,
// driven by their visible texts. Screens are photographed at 1366×768 and 760 px, light and
// dark, into build/e2e-artifacts/.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  api,
  apiSignIn,
  demoLogins,
  enableTwoStep,
  fillSignIn,
  launchBrowser,
  openModule,
  openSignedIn,
  pollUntil,
  repoRoot,
  totpAt,
  totpStep,
  useDevserverAndBrowser,
  withLimit,
} from './support.mjs';

const env = await useDevserverAndBrowser();
const shots = path.join(repoRoot, 'build', 'e2e-artifacts');

async function signedInPage(login, password = env.server.password) {
  const token = await apiSignIn(env.server.url, login, password);
  const page = await env.browser.context.newPage();
  await openSignedIn(page, { server: env.server.url, token });
  return { page, token };
}

async function photograph(page, name) {
  mkdirSync(shots, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    for (const [width, height] of [
      [1366, 768],
      [760, 900],
    ]) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: path.join(shots, `${name}-${width}-${theme}.png`) });
    }
  }
  await page.setViewportSize({ width: 1366, height: 768 });
}

const until = (read, what) => pollUntil(read, Boolean, what, 20_000);

test('a new user: a weak password is refused under its field; the user signs in and is signed out from the devices dialog', withLimit(), async () => {
  const { page, token } = await signedInPage(demoLogins.admin);
  const panel = await openModule(page, 'users');
  await panel.getByRole('button', { name: /New User/ }).click();
  const dialog = page.getByRole('dialog', { name: /New User/ });
  await dialog.getByLabel(/^Full name/).fill('Tina Till');
  await dialog.getByLabel(/^Email/).fill('tina@example.com');
  const branch = dialog.getByRole('combobox', { name: /Home branch/ });
  await branch.click();
  await branch.fill('Main');
  await dialog.getByRole('listbox').getByRole('option', { name: /Main Branch/ }).first().click();
  await dialog.getByLabel(/^Password/).fill('weak');
  await dialog.getByText('Cashier', { exact: true }).click();
  await dialog.getByRole('button', { name: /Save/ }).click();
  await dialog.getByText('The password must be at least 8 characters with a letter and a number.').waitFor();
  assert.equal(await dialog.getByLabel(/^Full name/).inputValue(), 'Tina Till', 'a refused form keeps its values');
  await dialog.getByLabel(/^Password/).fill('counter123');
  await dialog.getByRole('button', { name: /Save/ }).click();
  await page.getByText('User saved').waitFor();
  await photograph(page, 'users');

  const tinaToken = await apiSignIn(env.server.url, 'tina@example.com', 'counter123');
  const row = panel.getByRole('row').filter({ hasText: 'Tina Till' });
  await row.getByRole('button', { name: 'Logged-in devices' }).click();
  const sessions = page.getByRole('dialog', { name: 'Sessions - Tina Till' });
  await sessions.getByRole('button', { name: /Revoke/ }).click();
  await page.getByText('Device signed out').waitFor();
  assert.equal((await api(env.server.url, 'GET', '/auth/me', { token: tinaToken })).status, 401);
  await sessions.getByRole('button', { name: 'Close', exact: true }).click();
  const users = await api(env.server.url, 'GET', '/users?search=tina', { token });
  assert.equal(users.body.data[0].roles[0].name, 'Cashier');
  await page.close();
});

test('a users manager cannot give themselves Company Admin', withLimit(), async () => {
  const { token: admin } = await signedInPage(demoLogins.admin);
  const made = await api(env.server.url, 'POST', '/roles', { token: admin, body: { name: 'People', permissions: ['users.manage'] } });
  await api(env.server.url, 'POST', '/users', {
    token: admin,
    body: { name: 'Uma Users', email: 'uma@example.com', branch_id: 1, role_ids: [made.body.data.id], password: 'people123' },
  });
  const { page, token } = await signedInPage('uma@example.com', 'people123');
  const panel = await openModule(page, 'users');
  await panel.getByRole('row').filter({ hasText: 'Uma Users' }).getByRole('button', { name: 'Edit (F4)' }).click();
  const dialog = page.getByRole('dialog', { name: /Edit User/ });
  await dialog.getByText('Company Admin', { exact: true }).click();
  await dialog.getByRole('button', { name: /Save/ }).click();
  await page.getByText('You cannot give rights you do not have.').first().waitFor();
  const me = await api(env.server.url, 'GET', '/auth/me', { token });
  assert.deepEqual(me.body.permissions, ['users.manage']);
  await page.close();
});

test('roles: a new role reaches the user; a block and the logs show it', withLimit(), async () => {
  const { page, token } = await signedInPage(demoLogins.admin);
  const panel = await openModule(page, 'roles');
  await panel.getByRole('button', { name: /New role/ }).click();
  await page.getByRole('dialog').getByLabel(/Role name/).fill('Counter Plus');
  await page.getByRole('dialog').getByRole('button', { name: 'Create' }).click();
  await page.getByText('Role created - now tick its permissions').waitFor();
  await panel.getByPlaceholder('Filter permissions…').fill('sales');
  await panel.getByRole('button', { name: 'Create sales' }).click();
  await panel.getByRole('button', { name: 'View sales' }).click();
  await panel.getByRole('button', { name: /^Save/ }).click();
  await page.getByText('Role saved').waitFor();
  const roles = await api(env.server.url, 'GET', '/roles', { token });
  const role = roles.body.data.find((r) => r.name === 'Counter Plus');
  assert.deepEqual([...role.permissions].sort(), ['sales.create', 'sales.view']);
  await photograph(page, 'roles');

  // User-wise: block sales.create for the demo cashier.
  await panel.getByRole('tab', { name: 'User-wise rights' }).click();
  await panel.getByRole('option', { name: 'Chetan Cashier' }).click();
  await panel.getByRole('button', { name: 'Create sales' }).click();
  await panel.getByRole('button', { name: /^Save/ }).click();
  await page.getByText('User rights saved').waitFor();
  const cashier = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
  const me = await api(env.server.url, 'GET', '/auth/me', { token: cashier });
  assert.ok(!me.body.permissions.includes('sales.create'));

  // Audit Logs: the permission changes with old and new values.
  const audit = await openModule(page, 'audit-logs');
  await audit.getByLabel('Event').fill('permission_changed');
  const first = audit.getByRole('row').filter({ hasText: 'permission changed' }).first();
  await first.waitFor();
  await first.dblclick();
  const changes = page.getByRole('dialog', { name: /permission changed/ });
  await changes.getByText('overrides').waitFor();
  await photograph(page, 'audit-logs');
  await changes.getByRole('button', { name: /Close/ }).click();

  // Login Logs: a failed attempt in red.
  await api(env.server.url, 'POST', '/auth/login', { body: { email: demoLogins.cashier, password: 'not-this-one' } });
  const logins = await openModule(page, 'login-logs');
  const failed = logins.locator('tr.login-failed').first();
  await failed.waitFor();
  const color = await failed.locator('td').first().evaluate((td) => getComputedStyle(td).backgroundColor);
  assert.notEqual(color, 'rgba(0, 0, 0, 0)');
  await photograph(page, 'login-logs');
  await page.close();
});

test('security and devices screens', withLimit(), async () => {
  const { page, token } = await signedInPage(demoLogins.admin);
  await openModule(page, 'security');
  await page.getByText('Company security policy').waitFor();
  await photograph(page, 'security');
  const panel = await openModule(page, 'devices');
  await until(async () => (await api(env.server.url, 'GET', '/devices', { token })).body.data.length > 0, 'the device record');
  await panel.getByRole('button', { name: 'Add device' }).click();
  const dialog = page.getByRole('dialog', { name: 'Add device (pair a phone)' });
  await dialog.getByRole('button', { name: 'Create pairing QR' }).click();
  await page.getByText('Enter a name for this device (e.g. Counter phone)').waitFor();
  await dialog.getByLabel('Device name').fill('Counter phone');
  await dialog.getByRole('button', { name: 'Create pairing QR' }).click();
  await dialog.getByAltText('Pairing QR code').waitFor();
  const text = await dialog.getByLabel('Pairing text').inputValue();
  assert.match(text, /^QVPAIR:/);
  await photograph(page, 'devices-pair');
  await dialog.getByRole('button', { name: 'Done' }).click();
  const row = panel.getByRole('row').filter({ hasText: 'Counter phone' });
  await row.getByRole('button', { name: 'Disable' }).click();
  await page.getByText('Device disabled').waitFor();
  await row.getByRole('button', { name: 'Enable' }).waitFor();
  await photograph(page, 'devices');
  await page.close();
});

test('security: two-step set up from the card, new codes, disabled; other devices signed out', withLimit(), async () => {
  const admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const roles = await api(env.server.url, 'GET', '/roles', { token: admin });
  const cashierRole = roles.body.data.find((r) => r.name === 'Cashier').id;
  await api(env.server.url, 'POST', '/users', {
    token: admin,
    body: { name: 'Sita Secure', email: 'sita@example.com', branch_id: 1, role_ids: [cashierRole], password: 'secure123' },
  });
  const { page } = await signedInPage('sita@example.com', 'secure123');
  const other = await apiSignIn(env.server.url, 'sita@example.com', 'secure123');
  const panel = await openModule(page, 'security');
  await panel.getByRole('button', { name: 'Set up two-factor authentication' }).click();
  const secret = (await panel.locator('.sec-secret').textContent()).replace(/\s+/g, '');
  const step = totpStep();
  await panel.getByLabel(/Code from the app/).fill(await totpAt(secret, step));
  await panel.getByRole('button', { name: /Verify & enable/ }).click();
  await panel.locator('.sec-codes li').first().waitFor();
  const download = page.waitForEvent('download');
  await panel.getByRole('button', { name: /Download/ }).click();
  assert.equal((await download).suggestedFilename(), 'quillmere-recovery-codes.txt');
  await panel.getByRole('button', { name: 'I have saved these codes' }).click();
  await page.getByText('Two-factor authentication is on').waitFor();
  await panel.getByText('enabled', { exact: true }).waitFor();

  // New codes with the password; the fresh sheet stays until "Done".
  await panel.getByRole('button', { name: 'New recovery codes' }).click();
  await page.getByRole('dialog').getByLabel(/Password/).fill('secure123');
  await page.getByRole('dialog').getByRole('button', { name: /OK|Confirm/ }).click();
  const code = (await panel.locator('.sec-codes li').first().textContent()).trim();
  await panel.getByRole('button', { name: 'Done', exact: true }).click();

  // Disable with the password and a recovery code.
  await panel.getByRole('button', { name: 'Disable', exact: true }).click();
  await page.getByRole('dialog').getByLabel(/Password/).fill('secure123');
  await page.getByRole('dialog').getByRole('button', { name: /OK|Confirm/ }).click();
  await page.getByRole('dialog').getByLabel(/Code/).fill(code);
  await page.getByRole('dialog').getByRole('button', { name: 'Disable 2FA' }).click();
  await page.getByText('Two-factor authentication disabled').waitFor();
  const status = await api(env.server.url, 'GET', '/auth/2fa', { token: other });
  assert.equal(status.body.data.enabled, false);

  // Sign out all other devices: the API session ends.
  await panel.getByRole('button', { name: 'Sign out all other devices' }).click();
  await page.getByRole('button', { name: 'Sign out others' }).click();
  await until(async () => (await api(env.server.url, 'GET', '/auth/me', { token: other })).status === 401, 'the other sign-in to end');
  await page.close();
});

/** Whether the sidebar of `page` lists `entry` under `group` (the group opened when it is shown). */
async function sidebarLists(page, group, entry) {
  const menu = page.getByRole('navigation', { name: 'Main menu' });
  await menu.getByRole('button', { name: 'Dashboard', exact: true }).first().waitFor();
  const groupButton = menu.getByRole('button', { name: group, exact: true });
  if ((await groupButton.count()) === 0) return false;
  if ((await groupButton.getAttribute('aria-expanded')) !== 'true') {
    await groupButton.click();
    await menu.locator('button[aria-expanded="true"]', { hasText: group }).waitFor();
  }
  const item = menu.getByRole('button', { name: entry, exact: true });
  return (await item.count()) > 0 && (await item.isVisible());
}

/** A user of the demo shop made through the API, with roles of their own names. */
async function makeUser(admin, { name, email, password, roles }) {
  const all = (await api(env.server.url, 'GET', '/roles', { token: admin })).body.data;
  const ids = roles.map((r) => all.find((x) => x.name === r).id);
  const made = await api(env.server.url, 'POST', '/users', { token: admin, body: { name, email, branch_id: 1, role_ids: ids, password } });
  assert.equal(made.status, 201, JSON.stringify(made.body));
}

test('a role given on the users screen reaches the sidebar after a refresh; a user-wise block takes Sales Entry away', withLimit(), async () => {
  const { page, token } = await signedInPage(demoLogins.admin);
  await api(env.server.url, 'POST', '/roles', { token, body: { name: 'Lookers', permissions: ['dashboard.view'] } });
  await api(env.server.url, 'POST', '/roles', { token, body: { name: 'Till Plus', permissions: ['sales.create', 'sales.view'] } });
  await makeUser(token, { name: 'Vinod Viewer', email: 'vinod@example.com', password: 'viewer123', roles: ['Lookers'] });

  // The user works in a browser of their own.
  const second = await launchBrowser();
  try {
    const vinod = await second.context.newPage();
    await openSignedIn(vinod, { server: env.server.url, token: await apiSignIn(env.server.url, 'vinod@example.com', 'viewer123') });
    assert.equal(await sidebarLists(vinod, 'Sales', 'Sales Entry'), false);

    const users = await openModule(page, 'users');
    await users.getByRole('row').filter({ hasText: 'Vinod Viewer' }).getByRole('button', { name: 'Edit (F4)' }).click();
    const dialog = page.getByRole('dialog', { name: /Edit User/ });
    await dialog.getByText('Till Plus', { exact: true }).click();
    await dialog.getByRole('button', { name: /Save/ }).click();
    await page.getByText('User saved').first().waitFor();
    await vinod.reload();
    assert.equal(await sidebarLists(vinod, 'Sales', 'Sales Entry'), true, 'the new role opens Sales Entry');

    const roles = await openModule(page, 'roles');
    await roles.getByRole('tab', { name: 'User-wise rights' }).click();
    await roles.getByRole('option', { name: 'Vinod Viewer' }).click();
    await roles.getByRole('button', { name: 'Create sales' }).click();
    await roles.getByRole('button', { name: /^Save/ }).click();
    await page.getByText('User rights saved').first().waitFor();
    await vinod.reload();
    assert.equal(await sidebarLists(vinod, 'Sales', 'Sales History'), true, 'the rest of the role stays');
    assert.equal(await sidebarLists(vinod, 'Sales', 'Sales Entry'), false, 'the block removes Sales Entry');
  } finally {
    await second.close();
  }
  await page.close();
});

test('a revoked user whose two-step sign-in is reset signs in again without a code', withLimit(), async () => {
  const { page, token } = await signedInPage(demoLogins.admin);
  await makeUser(token, { name: 'Ravi Reset', email: 'ravi@example.com', password: 'reset1234', roles: ['Cashier'] });
  const raviToken = await apiSignIn(env.server.url, 'ravi@example.com', 'reset1234');
  await enableTwoStep(env.server.url, raviToken);
  const asked = await api(env.server.url, 'POST', '/auth/login', { body: { email: 'ravi@example.com', password: 'reset1234' } });
  assert.equal(asked.body.two_factor, true, 'a code is asked while two-step is on');
  assert.equal(asked.body.token, undefined);

  const panel = await openModule(page, 'users');
  await panel.getByRole('row').filter({ hasText: 'Ravi Reset' }).getByRole('button', { name: 'Logged-in devices' }).click();
  const sessions = page.getByRole('dialog', { name: 'Sessions - Ravi Reset' });
  await sessions.getByRole('button', { name: /Revoke/ }).first().click();
  await page.getByText('Device signed out').first().waitFor();
  assert.equal((await api(env.server.url, 'GET', '/auth/me', { token: raviToken })).status, 401);
  await sessions.getByRole('button', { name: 'Reset 2FA', exact: true }).click();
  await page.getByText(/Remove two-factor authentication for Ravi Reset/).waitFor();
  await page.getByRole('button', { name: 'Reset 2FA', exact: true }).last().click();
  await until(async () => {
    const again = await api(env.server.url, 'POST', '/auth/login', { body: { email: 'ravi@example.com', password: 'reset1234' } });
    return typeof again.body?.token === 'string';
  }, 'the reset to land');

  // A second browser signs in through the form: no code is asked.
  const second = await launchBrowser();
  try {
    const ravi = await second.context.newPage();
    await ravi.goto(env.server.url + '/');
    await fillSignIn(ravi, 'ravi@example.com', 'reset1234');
    await ravi.getByRole('button', { name: 'User menu' }).waitFor();
  } finally {
    await second.close();
  }
  await page.close();
});
