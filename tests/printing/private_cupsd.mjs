// A private CUPS scheduler for whole-path tests in Node (the host smoke test): its own
// configuration and spool in a temporary folder, a domain socket there, and raw
// queues that send through the AppSocket backend to loopback sinks kept here, so a
// test can check every byte a job carried. Nothing leaves the machine.
//
//   const cups = await startPrivateCupsd({ queues: ['Receipt', 'Label'], defaultQueue: 'Receipt' });
//   if (!cups) -> skipped (cupsd missing or unable to start as this user; the reason is logged)
//   env: { ...env, ...cups.env }            // CUPS_SERVER and friends for the host
//   await cups.documents('Receipt', 1)      // Buffers received by the queue's sink
//   await cups.stop()
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function sink() {
  const documents = [];
  const server = net.createServer((socket) => {
    const parts = [];
    socket.on('data', (d) => parts.push(d));
    socket.on('end', () => documents.push(Buffer.concat(parts)));
    socket.on('error', () => {});
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({ server, documents, port: server.address().port }));
  });
}

function run(tool, args, env) {
  return new Promise((resolve) => {
    execFile(tool, args, { env, timeout: 20_000 }, (error, stdout, stderr) => resolve({ ok: !error, stderr }));
  });
}

function answers(socketPath) {
  return new Promise((resolve) => {
    const c = net.connect(socketPath);
    c.once('connect', () => { c.destroy(); resolve(true); });
    c.once('error', () => resolve(false));
  });
}

export async function startPrivateCupsd({ queues = ['Receipt', 'Label'], defaultQueue = queues[0] } = {}) {
  const cupsd = '/usr/sbin/cupsd';
  if (!fs.existsSync(cupsd)) { console.log('# skip printing through CUPS: cupsd is not installed'); return null; }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-cupsd-'));
  for (const sub of ['spool/tmp', 'cache', 'state', 'ppd']) fs.mkdirSync(path.join(dir, sub), { recursive: true });
  const socketPath = path.join(dir, 'cups.sock');
  fs.writeFileSync(path.join(dir, 'cupsd.conf'), [
    `Listen ${socketPath}`, 'LogLevel warn', 'Browsing Off', 'WebInterface No', 'DefaultAuthType None',
    '<Location />', '  Order allow,deny', '  Allow all', '</Location>',
    '<Policy default>', '  JobPrivateAccess all', '  JobPrivateValues none', '  SubscriptionPrivateAccess all',
    '  SubscriptionPrivateValues none', '  <Limit All>', '    Order deny,allow', '  </Limit>', '</Policy>', ''].join('\n'));
  fs.writeFileSync(path.join(dir, 'cups-files.conf'), [
    'FileDevice Yes', `ServerRoot ${dir}`, `RequestRoot ${dir}/spool`, `TempDir ${dir}/spool/tmp`,
    `CacheDir ${dir}/cache`, `StateDir ${dir}/state`, `ErrorLog ${dir}/error_log`, `AccessLog ${dir}/access_log`,
    `PageLog ${dir}/page_log`, ''].join('\n'));

  // The client side: this scheduler, and no default taken from the user's own files
  // (a caller also leaves LPDEST and PRINTER out of the host's environment).
  const env = { CUPS_SERVER: socketPath, CUPS_SERVERROOT: dir };
  const toolEnv = { ...process.env, ...env, HOME: dir };
  delete toolEnv.LPDEST;
  delete toolEnv.PRINTER;
  const proc = spawn(cupsd, ['-f', '-c', path.join(dir, 'cupsd.conf'), '-s', path.join(dir, 'cups-files.conf')],
    { stdio: 'ignore', env: toolEnv });
  let ended = false;
  proc.on('exit', () => { ended = true; });
  const sinks = {};
  const stop = async () => {
    if (!ended) { proc.kill('SIGTERM'); for (let i = 0; i < 100 && !ended; i++) await sleep(50); }
    if (!ended) proc.kill('SIGKILL');
    for (const s of Object.values(sinks)) s.server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  };

  const deadline = Date.now() + 10_000;
  while (!(await answers(socketPath))) {
    if (ended || Date.now() > deadline) {
      console.log(`# skip printing through CUPS: cupsd did not start as this user`);
      await stop();
      return null;
    }
    await sleep(50);
  }
  for (const name of queues) {
    sinks[name] = await sink();
    const added = await run('lpadmin', ['-p', name, '-E', '-v', `socket://127.0.0.1:${sinks[name].port}`], toolEnv);
    if (!added.ok) { console.log(`# skip printing through CUPS: lpadmin failed: ${added.stderr}`); await stop(); return null; }
  }
  if (defaultQueue) await run('lpadmin', ['-d', defaultQueue], toolEnv);

  return {
    env,
    // The documents a queue's sink has received, once there are at least `count`.
    async documents(name, count, limitMs = 20_000) {
      const until = Date.now() + limitMs;
      while (sinks[name].documents.length < count && Date.now() < until) await sleep(20);
      return sinks[name].documents.slice();
    },
    stop,
  };
}
