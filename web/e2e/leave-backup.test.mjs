// The backup before signing out and before the desktop program closes, against a devserver
// whose cloud backup is a folder of this machine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { demoLogins, fillSignIn, launchBrowser, startDevserver, withLimit } from './support.mjs';

const env = {};

before(async () => {
  env.cloudRoot = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-cloud-'));
  env.cloud = path.join(env.cloudRoot, 'cloud');
  env.server = await startDevserver(['--backup-dir', env.cloud]);
  env.browser = await launchBrowser();
});

after(async () => {
  await env.browser?.close();
  await env.server?.stop();
  rmSync(env.cloudRoot, { recursive: true, force: true });
});

/** Holds the page's backup requests until released, so that the running phase can be seen. */
async function holdBackups(page) {
  const held = [];
  let arrived = () => {};
  await page.route('**/api/v1/cloud-backup/run', (route) => {
    if (route.request().method() !== 'POST') return route.continue();
    held.push(route);
    arrived();
  });
  return {
    count: () => held.length,
    /** Resolves once a backup request is held. */
    waitHeld: () => (held.length ? Promise.resolve() : new Promise((resolve) => (arrived = resolve))),
    async releaseAll() {
      while (held.length) await held.shift().continue();
    },
  };
}

// Sign-out lives in the user menu of the shop shell.
async function signOut(page) {
  await page.getByRole('button', { name: 'User menu' }).click();
  await page.getByRole('menuitem', { name: 'Logout' }).click();
}

async function signIn(page) {
  await page.goto(env.server.url + '/');
  await fillSignIn(page, demoLogins.admin, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
}

test('signing out takes a backup once an hour; a failed backup lets the user stay or leave', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  const backups = await holdBackups(page);
  await signIn(page);

  await signOut(page);
  const dialog = page.getByRole('dialog', { name: 'Signing out' });
  await dialog.getByText('Taking a backup before signing out…').waitFor();
  await backups.releaseAll();
  await dialog.getByText('Backup finished.').waitFor();
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();

  const files = readdirSync(env.cloud);
  assert.equal(files.length, 1);
  assert.match(files[0], /\.zip$/);
  const copy = path.join(env.cloudRoot, 'copy.sqlite3');
  writeFileSync(copy, execFileSync('7z', ['x', '-so', path.join(env.cloud, files[0])], { maxBuffer: 1 << 30 }));
  const company = execFileSync('sqlite3', ['-readonly', copy, 'SELECT name FROM companies'], { encoding: 'utf8' });
  assert.equal(company.trim(), 'Demo Pharmacy');

  // Within the hour: no backup, no dialog.
  await signIn(page);
  await signOut(page);
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  assert.equal(backups.count(), 0);
  assert.equal(readdirSync(env.cloud).length, 1);

  // The cloud folder is now a plain file, and the hour is over.
  rmSync(env.cloud, { recursive: true, force: true });
  writeFileSync(env.cloud, 'not a folder');
  await page.evaluate(() => localStorage.removeItem('qv.backup.leave.last'));
  await signIn(page);
  await signOut(page);
  await backups.waitHeld();
  await backups.releaseAll();
  const failed = page.getByRole('dialog', { name: 'Signing out' });
  await failed.getByText(/^Backup could not finish: .+\. It is marked PENDING and will run again when the internet is back\.$/).waitFor();
  await failed.getByRole('button', { name: 'Stay' }).click();
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  assert.ok(await page.evaluate(() => localStorage.getItem('qv.token')));

  await signOut(page);
  await backups.waitHeld();
  await backups.releaseAll();
  await page.getByRole('button', { name: 'Sign out anyway' }).click();
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  rmSync(env.cloud, { force: true });
  await page.close();
});

test('the host close request backs up, then exits exactly once; signed out it gets no answer', withLimit(), async () => {
  const page = await env.browser.context.newPage();
  await page.addInitScript(() => {
    const listeners = {};
    window.__invoked = [];
    window.qvHost = {
      core: {
        invoke: (command) => {
          window.__invoked.push(command);
          if (command === 'local_server_ensure')
            return Promise.resolve({ status: 'running', url: location.origin, server_id: 'dev-1' });
          return command === 'app_exit' ? Promise.resolve(null) : Promise.reject(new Error(`Command ${command} not found`));
        },
      },
      event: {
        listen: (name, callback) => {
          (listeners[name] ??= []).push(callback);
          return Promise.resolve(() => {
            listeners[name] = listeners[name].filter((c) => c !== callback);
          });
        },
      },
    };
    window.__emit = (name) => (listeners[name] ?? []).forEach((callback) => callback(null));
  });
  const backups = await holdBackups(page);
  await page.goto(env.server.url + '/');
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  // Signed out: nobody listens.
  await page.getByRole('button', { name: 'Login', exact: true }).waitFor();
  await page.evaluate(() => window.__emit('qv-close-requested'));
  await fillSignIn(page, demoLogins.admin, env.server.password);
  await page.getByRole('button', { name: 'User menu' }).waitFor();
  assert.deepEqual(await page.evaluate(() => window.__invoked.filter((c) => c === 'app_exit')), []);

  await page.evaluate(() => window.__emit('qv-close-requested'));
  const dialog = page.getByRole('dialog', { name: 'Closing Quillmere' });
  await dialog.getByText('Taking a backup before closing…').waitFor();
  await backups.waitHeld();
  // A second request while the backup runs posts nothing more.
  await page.evaluate(() => window.__emit('qv-close-requested'));
  await backups.releaseAll();
  await dialog.getByText('Backup finished.').waitFor();
  await page.waitForFunction(() => window.__invoked.includes('app_exit'));
  assert.equal(backups.count(), 0);
  assert.deepEqual(await page.evaluate(() => window.__invoked.filter((c) => c === 'app_exit')), ['app_exit']);
  await page.close();
});
