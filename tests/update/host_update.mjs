// Update path in the real window, driven through WebKit's remote inspector.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bound } from '../bounds.mjs';
import { Inspector, waitFor } from '../host/inspector.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const testBinary = process.argv[2];
const title = 'Quillmere - by Orvisk';
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-update-'));
const runtimeDir = path.join(tmp, 'run');
fs.mkdirSync(runtimeDir, { mode: 0o700 });
const env = {
  ...process.env,
  XDG_DATA_HOME: path.join(tmp, 'data'),
  XDG_CACHE_HOME: path.join(tmp, 'cache'),
  XDG_CONFIG_HOME: path.join(tmp, 'config'),
  XDG_RUNTIME_DIR: runtimeDir,
  HOME: tmp,
  NO_AT_BRIDGE: '1',
};
const children = new Set();
const groups = new Set();
const cleanup = () => {
  for (const c of children) { try { c.kill('SIGKILL'); } catch { /* gone */ } }
  for (const pid of groups) { try { process.kill(-pid, 'SIGKILL'); } catch { /* gone */ } }
  fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
};
const deadline = setTimeout(() => { console.error('update path: out of time'); cleanup(); process.exit(1); }, bound(180_000));
const x = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8', env, stdio: ['ignore', 'pipe', 'pipe'] }).trim();
let passed = 0;
const ok = (what) => console.log(`ok ${++passed} - ${what}`);

function makeKeysAndCertificates() {
  const f = (name) => path.join(tmp, name);
  fs.writeFileSync(f('ext'), 'subjectAltName=IP:127.0.0.1\n');
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  x('openssl', 'req', '-x509', ...ec, '-keyout', f('ca.key'), '-out', f('ca.pem'), '-days', '2', '-subj', '/CN=Quillmere update test CA');
  x('openssl', 'req', ...ec, '-keyout', f('srv.key'), '-out', f('srv.csr'), '-subj', '/CN=127.0.0.1');
  x('openssl', 'x509', '-req', '-in', f('srv.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'), '-CAcreateserial',
    '-out', f('srv.pem'), '-days', '2', '-extfile', f('ext'));
  x('minisign', '-G', '-W', '-p', f('release.pub'), '-s', f('release.key'));
  return { ca: f('ca.pem'), cert: f('srv.pem'), key: f('srv.key'), pubkey: fs.readFileSync(f('release.pub')).toString('base64'), secret: f('release.key') };
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

async function main() {
  const keys = makeKeysAndCertificates();
  // The installed program is a copy in a folder of the test's own.
  const bin = path.join(tmp, 'bin');
  fs.mkdirSync(bin);
  const installed = path.join(bin, 'quillmere');
  fs.copyFileSync(testBinary, installed);
  fs.chmodSync(installed, 0o755);

  // The new release: a signed copy of the same executable.
  const pkgFile = path.join(tmp, 'quillmere-1.6.0');
  fs.copyFileSync(testBinary, pkgFile);
  x('minisign', '-S', '-s', keys.secret, '-m', pkgFile, '-t', 'quillmere 1.6.0');
  const signature = fs.readFileSync(pkgFile + '.minisig', 'utf8');
  const good = fs.readFileSync(pkgFile);
  let served = Buffer.concat([good, Buffer.from('tampered')]);
  const seen = [];
  const stub = https.createServer({ key: fs.readFileSync(keys.key), cert: fs.readFileSync(keys.cert) }, (req, res) => {
    seen.push(req.url);
    if (req.url === '/pkg/quillmere') { res.writeHead(200, { 'Content-Type': 'application/octet-stream' }); res.end(served); return; }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ version: '1.6.0', platforms: { 'linux-x86_64': { url: `https://127.0.0.1:${stub.address().port}/pkg/quillmere`, signature } } }));
  });
  await new Promise((r) => stub.listen(0, '127.0.0.1', r));

  const openbox = spawn('openbox', ['--config-file', path.join(here, '../host/openbox-rc.xml')], { stdio: 'ignore', env });
  children.add(openbox);
  await waitFor('the window manager', () => x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id'));

  const inspectorPort = await freePort();
  const proc = spawn(installed, [], {
    env: {
      ...env,
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`,
      QV_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${stub.address().port}/releases/{{target}}/{{arch}}/{{current_version}}`,
      QV_TEST_UPDATE_CA: keys.ca,
      QV_TEST_UPDATE_PUBKEY: keys.pubkey,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  children.add(proc);
  groups.add(proc.pid);
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  let exited = null;
  proc.on('exit', (code, signal) => { exited = { code, signal }; });

  const page = await Inspector.connect(inspectorPort, 'quillmere://app/');
  await waitFor('the page', async () => (await page.evaluate('document.readyState')).value === 'complete');
  const evaluate = async (expr) => {
    const r = await page.evaluate(expr);
    if ('thrown' in r) throw new Error(`page threw ${JSON.stringify(r.thrown)}`);
    return r.value;
  };
  const call = (name) => evaluate(`qvHost.invoke('${name}').then((v) => JSON.stringify(v), (e) => 'error: ' + e)`);

  assert.equal(await call('app_update_check'), '{"current":"1.5.2","notes":null,"version":"1.6.0"}');
  assert.ok(seen[0].endsWith('/linux/x86_64/1.5.2'), seen[0]);
  ok('app_update_check offers the newer release');

  const before = fs.statSync(installed);
  const refused = await call('app_update_install');
  assert.match(refused, /^error: update refused: /);
  assert.equal(fs.statSync(installed).ino, before.ino);
  assert.equal(fs.readdirSync(bin).length, 1);
  assert.equal(exited, null);
  ok('a tampered package is refused with a text; nothing is written and the window stays');

  served = good;
  // A fast install restarts the program before the inspector delivers this answer; the old
  // page's socket then closes under it, which is the outcome waited for below.
  await evaluate(
    `(qvHost.invoke('app_update_install').then(() => { window.__settled = true; }, () => { window.__settled = true; }), true)`,
  ).catch((e) => {
    if (!/inspector socket closed/.test(e.message)) throw e;
  });
  await waitFor('the executable to be replaced', () => fs.statSync(installed).ino !== before.ino);
  assert.deepEqual(fs.readFileSync(installed), good);
  assert.equal(fs.statSync(installed).mode & 0o777, 0o755);
  // The same process runs the new image: its page answers the inspector again, as a
  // fresh page (the old page's pending call is gone with the old image), in one window.
  // Each try is bounded: a try that reaches the old image's inspector just before it
  // goes would otherwise wait for an answer that never comes.
  const within = (ms, p) => Promise.race([p, new Promise((_, j) => setTimeout(() => j(new Error('no answer')), ms))]);
  await waitFor('the new page', async () => {
    if (exited) throw new Error(`the process ended: ${JSON.stringify(exited)} ${stderr}`);
    let again = null;
    try {
      again = await within(bound(15_000), Inspector.connect(inspectorPort, 'quillmere://app/'));
      const state = await within(bound(5_000), again.evaluate('[document.readyState, typeof qvHost, window.__settled === undefined]'));
      return JSON.stringify(state.value) === '["complete","object",true]';
    } finally {
      // One connection at a time: a stale one can keep the next from attaching.
      if (again) again.close();
    }
  }, { tries: 20, every: 2000 });
  assert.equal(x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).split('\n').filter(Boolean).length, 1);
  assert.equal(exited, null, `the process ended: ${JSON.stringify(exited)} ${stderr}`);
  ok('a signed package replaces the program, which starts again in the same process');
  stub.close();
}

main().then(() => { clearTimeout(deadline); cleanup(); process.exit(0); }, (e) => {
  console.error(`not ok - ${e.stack || e}`);
  clearTimeout(deadline);
  cleanup();
  process.exit(1);
});
