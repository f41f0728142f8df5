// Two-step sign-in against the devserver: codes, recovery codes, and the forced set-up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  api,
  apiSignIn,
  demoLogins,
  enableTwoStep,
  fillSignIn,
  useDevserverAndBrowser,
  totpAt,
  totpStep,
  withLimit,
} from './support.mjs';

const env = await useDevserverAndBrowser();

async function signOut(page) {
  await page.getByRole('button', { name: 'User menu' }).click();
  await page.getByRole('menuitem', { name: 'Logout' }).click();
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
}

test('an authenticator code and a recovery code sign in; a wrong or used code is refused', withLimit(), async () => {
  const token = await apiSignIn(env.server.url, demoLogins.cashier, env.server.password);
  const { secret, recoveryCodes, lastStep } = await enableTwoStep(env.server.url, token);

  const page = await env.browser.context.newPage();
  await page.goto(env.server.url + '/');
  await fillSignIn(page, demoLogins.cashier, env.server.password);
  await page.getByText('Two-step verification').waitFor();

  const wrong = (Number(await totpAt(secret, totpStep())) + 1) % 1_000_000;
  await page.getByLabel(/^Authentication code/).fill(String(wrong).padStart(6, '0'));
  await page.getByRole('button', { name: 'Verify' }).click();
  await page.getByRole('alert').filter({ hasText: 'The code is not valid.' }).waitFor();

  // The step used to confirm the set-up is spent; the next one is still inside the window.
  const code = await totpAt(secret, Math.max(lastStep + 1, totpStep() - 1));
  await page.getByLabel(/^Authentication code/).fill(`${code.slice(0, 3)} ${code.slice(3)}`);
  await page.getByRole('button', { name: 'Verify' }).click();
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  await signOut(page);

  for (const expected of ['signed in', 'The code is not valid.']) {
    await fillSignIn(page, demoLogins.cashier, env.server.password);
    await page.getByRole('button', { name: 'Lost your phone? Use a recovery code' }).click();
    await page.getByLabel(/^Recovery code/).fill(`  ${recoveryCodes[0]} `);
    await page.getByRole('button', { name: 'Verify' }).click();
    if (expected === 'signed in') {
      await page.getByRole('button', { name: 'User menu' }).waitFor();
      await signOut(page);
    } else {
      await page.getByRole('alert').filter({ hasText: expected }).waitFor();
      await page.getByRole('button', { name: '← Back to sign in' }).click();
    }
  }
  await page.close();
});

test('a company that requires two-step holds the user at set-up until the authenticator works', withLimit(), async () => {
  const admin = await apiSignIn(env.server.url, demoLogins.admin, env.server.password);
  const policy = await api(env.server.url, 'PUT', '/security-policy', { token: admin, body: { require_2fa: true } });
  assert.equal(policy.status, 200);
  try {
    const page = await env.browser.context.newPage();
    // Behind the set-up the page asks nothing the server refuses.
    const refused = [];
    page.on('response', (response) => {
      if (response.status() === 403) refused.push(`${response.request().method()} ${new URL(response.url()).pathname}`);
    });
    await page.goto(env.server.url + '/');
    await fillSignIn(page, demoLogins.storeKeeper, env.server.password);
    await page.getByText('Demo Pharmacy requires two-factor authentication for every user.', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Set up two-factor authentication' }).click();
    await page.getByText('Setup key').waitFor();
    const key = (await page.locator('.sec-secret').innerText()).replace(/\s+/g, '');
    await page.getByLabel(/^Code from the app/).fill(await totpAt(key, totpStep()));
    await page.getByRole('button', { name: 'Verify & enable' }).click();
    await page.getByText('Save these recovery codes now', { exact: false }).waitFor();
    assert.equal(await page.locator('.sec-codes li').count() > 0, true);
    assert.deepEqual(refused, []);
    await page.getByRole('button', { name: 'I have saved these codes' }).click();
    await page.getByRole('button', { name: 'User menu' }).waitFor();
    await page.close();
  } finally {
    await api(env.server.url, 'PUT', '/security-policy', { token: admin, body: { require_2fa: false } });
  }
});
