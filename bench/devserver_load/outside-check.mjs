// The check of bench_devserver_load against a client from outside: the devserver program on
// the demo shop, driven by curl processes (one kept-alive connection and one session each)
// with the benchmark's reads, 1 client against 8, each sending its share of ROUND requests.
// Every curl is started and has read nothing yet when the clock starts: all are handed their
// requests at once, and the round ends when the last one exits. Prints requests per second and
// the ratio of each read, to compare with the benchmark run on the same cores, e.g.
//   taskset -c 2,3 node bench/devserver_load/outside-check.mjs
//   taskset -c 2,3 build/bench/devserver_load/bench_devserver_load
// QV_BENCH_ROUND (800) and QV_BENCH_ROUNDS (3) change the size.
import { spawn } from 'node:child_process';
import { apiSignIn, demoLogins, startDevserver } from '../../web/e2e/support.mjs';

const ROUND = Number(process.env.QV_BENCH_ROUND ?? 800);
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? 3);
const CLIENTS = 8;
const READS = { get_auth_me: '/auth/me', list_items_25: '/items?per_page=25' };

/** A curl waiting for its requests on its input; resolves to its statuses when it exits. */
function curlClient() {
  const child = spawn('curl', ['--silent', '--write-out', '%{http_code}\\n', '--config', '-'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  const done = new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', () => resolve({ at: process.hrtime.bigint(), statuses: out.split('\n').filter(Boolean) }));
  });
  return { child, done };
}

/** One round: `clients` curls, each sending ROUND / clients requests; answers seconds. */
async function round(url, tokens, path, clients) {
  const each = ROUND / clients;
  const running = tokens.slice(0, clients).map(() => curlClient());
  // The session token goes in the config, never on the command line.
  const configs = tokens.slice(0, clients).map((token) => {
    const lines = [`header = "Authorization: Bearer ${token}"`];
    for (let i = 0; i < each; i += 1) lines.push(`url = "${url}/api/v1${path}"`, 'output = "/dev/null"');
    return lines.join('\n') + '\n';
  });
  await new Promise((resolve) => setTimeout(resolve, 200)); // every curl has started
  const start = process.hrtime.bigint();
  running.forEach((c, i) => c.child.stdin.end(configs[i]));
  const results = await Promise.all(running.map((c) => c.done));
  const end = results.reduce((a, r) => (r.at > a ? r.at : a), 0n);
  for (const r of results)
    if (r.statuses.length !== each || r.statuses.some((s) => s !== '200')) throw new Error(`refused: ${r.statuses.slice(0, 3)}`);
  return Number(end - start) / 1e9;
}

const server = await startDevserver({ seed: 'demo' });
try {
  const tokens = [];
  for (let i = 0; i < CLIENTS; i += 1) tokens.push(await apiSignIn(server.url, demoLogins.admin, server.password));
  for (const [name, path] of Object.entries(READS)) {
    const rate = {};
    for (const clients of [1, CLIENTS]) {
      let seconds = 0;
      for (let r = 0; r < ROUNDS; r += 1) seconds += await round(server.url, tokens, path, clients);
      rate[clients] = (ROUND * ROUNDS) / seconds;
    }
    console.log(
      `${name} requests per second from curl, ${CLIENTS} clients / 1 client: ` +
        `${rate[CLIENTS].toFixed(0)} / ${rate[1].toFixed(0)} = ${(rate[CLIENTS] / rate[1]).toFixed(2)}x`,
    );
  }
} finally {
  await server.stop();
}
