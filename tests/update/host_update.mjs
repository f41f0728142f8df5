// Update path in the real window, driven through WebKit's remote inspector.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { HostRun, Inspector, evaluate as evaluateIn, origin, title, waitFor } from '../host/driver.mjs';
import { bound } from '../bounds.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const signRelease = path.join(here, '../../scripts/sign-release');
const testBinary = process.argv[2];
const run = new HostRun('update', { deadlineMs: 180_000 });
const { tmp } = run;
const x = (...args) => run.x(...args);
const ok = (what) => run.ok(what);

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

async function main() {
  const keys = makeKeysAndCertificates();
  // The installed program is a copy in a folder of the test's own.
  const bin = path.join(tmp, 'bin');
  fs.mkdirSync(bin);
  const installed = path.join(bin, 'quillmere');
  fs.copyFileSync(testBinary, installed);
  fs.chmodSync(installed, 0o755);

  // The new release: a copy of the same executable, signed by the release tooling as
  // 1.6.0, and the same bytes signed as the older 1.4.0.
  const pkgFile = path.join(tmp, 'quillmere-1.6.0');
  fs.copyFileSync(testBinary, pkgFile);
  const signAs = (version) => {
    x(signRelease, pkgFile, version, 'linux-x86_64', keys.secret);
    return fs.readFileSync(pkgFile + '.minisig', 'utf8');
  };
  const olderSignature = signAs('1.4.0');
  const goodSignature = signAs('1.6.0');
  let signature = goodSignature;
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
  run.closeAtEnd(() => stub.close());

  await run.startWindowManager();
  const host = await run.startHost(installed, {
    env: {
      QV_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${stub.address().port}/releases/{{target}}/{{arch}}/{{current_version}}`,
      QV_TEST_UPDATE_CA: keys.ca,
      QV_TEST_UPDATE_PUBKEY: keys.pubkey,
    },
  });
  const evaluate = (expr) => evaluateIn(host.page, expr);
  const call = (name) => evaluate(`qvHost.invoke('${name}').then((v) => JSON.stringify(v), (e) => 'error: ' + e)`);

  assert.equal(await call('app_update_check'), '{"current":"1.5.2","notes":null,"version":"1.6.0"}');
  assert.ok(seen[0].endsWith('/linux/x86_64/1.5.2'), seen[0]);
  ok('app_update_check offers the newer release');

  const before = fs.statSync(installed);
  const refused = await call('app_update_install');
  assert.match(refused, /^error: update refused: /);
  assert.equal(fs.statSync(installed).ino, before.ino);
  assert.equal(fs.readdirSync(bin).length, 1);
  assert.equal(host.ended, null);
  ok('a tampered package is refused with a text; nothing is written and the window stays');

  served = good;
  signature = olderSignature;
  assert.equal(await call('app_update_install'),
    'error: update refused: the signature is for quillmere 1.4.0 linux-x86_64, not 1.6.0 linux-x86_64');
  assert.equal(fs.statSync(installed).ino, before.ino);
  assert.equal(fs.readdirSync(bin).length, 1);
  assert.equal(host.ended, null);
  ok('a package signed as 1.4.0 and offered as 1.6.0 is refused; nothing is written');

  signature = goodSignature;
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
    if (host.ended) throw new Error(`the process ended: ${JSON.stringify(host.ended)} ${host.stderr()}`);
    let again = null;
    try {
      again = await within(bound(15_000), Inspector.connect(host.port, `${origin}/`));
      const state = await within(bound(5_000), again.evaluate('[document.readyState, typeof qvHost, window.__settled === undefined]'));
      return JSON.stringify(state.value) === '["complete","object",true]';
    } finally {
      // One connection at a time: a stale one can keep the next from attaching.
      if (again) again.close();
    }
  }, { tries: 20, every: 2000 });
  assert.equal(x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).split('\n').filter(Boolean).length, 1);
  assert.equal(host.ended, null, `the process ended: ${JSON.stringify(host.ended)} ${host.stderr()}`);
  ok('a signed package replaces the program, which starts again in the same process');
}

run.run(main);
