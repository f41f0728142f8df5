// Runs one Windows test program under wine64 beside Linux peers that the program
// drives: TCP sinks, receivers that never read, HTTP stand-ins, a private CUPS
// scheduler. The program reaches this process at QV_PEER (127.0.0.1:port) with one
// JSON request a connection and one JSON answer line back.
//
//   node peer.mjs [--netns] [--lan] [--cups] [--xvfb] -- <wine-run> <program.exe> [args...]
//
// --netns  a network namespace of its own (lo up), so fixed ports are free and the
//          program's wineserver lives there too (wine-run makes a new prefix per run);
// --lan    in that namespace, 198.51.100.37/24 on lo with the default route through it;
// --cups   a private cupsd with the raw queues "Receipt" (the default) and "Label";
// --xvfb   the program runs under xvfb-run.
// Exit status: the program's, or 77 (skipped) when a peer cannot be set up here.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import { startPrivateCupsd } from '../printing/private_cupsd.mjs';

const SKIP = 77;
const split = process.argv.indexOf('--');
const options = new Set(process.argv.slice(2, split < 0 ? undefined : split));
const command = split < 0 ? [] : process.argv.slice(split + 1);
if (command.length < 2) {
  console.error('usage: node peer.mjs [--netns] [--lan] [--cups] [--xvfb] -- <wine-run> <program.exe> [args...]');
  process.exit(2);
}

// QV_PEER_TRACE=<file> notes every request and the start of every answer there.
function trace(line) {
  if (process.env.QV_PEER_TRACE) fs.appendFileSync(process.env.QV_PEER_TRACE, `${line}\n`);
}

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(SKIP);
}

// ---- the namespace: re-run this script inside one --------------------------------
if ((options.has('--netns') || options.has('--lan')) && !process.env.QV_PEER_NETNS) {
  const probe = spawnSync('unshare', ['-n', 'true']);
  if (probe.status !== 0) skip('cannot make a network namespace here (unshare -n)');
  const child = spawn('unshare', ['-n', process.execPath, ...process.argv.slice(1)], {
    stdio: 'inherit', env: { ...process.env, QV_PEER_NETNS: '1' },
  });
  child.on('exit', (code, signal) => process.exit(signal ? 1 : code ?? 1));
} else {
  await main();
}

function ip(...args) {
  return spawnSync('ip', args, { stdio: 'inherit' }).status === 0;
}

async function main() {
  if (process.env.QV_PEER_NETNS) {
    if (!ip('link', 'set', 'lo', 'up')) skip('cannot bring lo up in the namespace');
    if (options.has('--lan') && !(ip('addr', 'add', '198.51.100.37/24', 'dev', 'lo')
        && ip('route', 'add', 'default', 'dev', 'lo', 'src', '198.51.100.37'))) {
      skip('cannot set up the private LAN with ip');
    }
  }

  const env = { ...process.env };
  let cups = null;
  if (options.has('--cups')) {
    cups = await startPrivateCupsd({ queues: ['Receipt', 'Label'], defaultQueue: 'Receipt' });
    if (!cups) skip('no private cupsd');
    Object.assign(env, cups.env);
    delete env.LPDEST;
    delete env.PRINTER;
  }

  const peers = new Map();
  let next = 1;
  const control = net.createServer((socket) => {
    let text = '';
    socket.on('data', async (d) => {
      text += d.toString('utf8');
      const end = text.indexOf('\n');
      if (end < 0) return;
      let reply;
      try {
        trace(`< ${text.slice(0, end)}`);
        reply = await handle(JSON.parse(text.slice(0, end)));
      } catch (error) {
        reply = { error: String(error && error.message ? error.message : error) };
      }
      trace(`> ${JSON.stringify(reply).slice(0, 200)}`);
      socket.end(`${JSON.stringify(reply)}\n`);
    });
    socket.on('error', () => {});
  });
  await new Promise((resolve) => control.listen(0, '127.0.0.1', resolve));
  env.QV_PEER = `127.0.0.1:${control.address().port}`;

  function listen(server, host, port) {
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen({ host, port, exclusive: true }, () => resolve(server.address().port));
    });
  }

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  async function handle(request) {
    const host = request.host ?? '127.0.0.1';
    const port = request.port ?? 0;
    switch (request.op) {
      case 'sink': {
        // Keeps each connection's bytes once the peer has ended its stream.
        const documents = [];
        const sockets = new Set();
        const server = net.createServer((s) => {
          sockets.add(s);
          const parts = [];
          s.on('data', (d) => parts.push(d));
          s.on('end', () => { documents.push(Buffer.concat(parts)); s.end(); });
          s.on('error', () => {});
        });
        const id = next++;
        peers.set(id, { server, documents, sockets });
        return { id, port: await listen(server, host, port) };
      }
      case 'silent': {
        // Accepts and never reads: the sender's buffers fill and its send blocks.
        const sockets = new Set();
        const server = net.createServer({ pauseOnConnect: true }, (s) => { sockets.add(s); s.on('error', () => {}); });
        const id = next++;
        peers.set(id, { server, sockets });
        return { id, port: await listen(server, host, port) };
      }
      case 'http': {
        // An identification stand-in: after the request's blank line, waits `delayMs`,
        // answers, and closes unless `keepOpen`.
        const sockets = new Set();
        const peer = { sockets, connections: 0 };
        const answer = request.answer ?? '';
        peer.server = net.createServer((s) => {
          sockets.add(s);
          peer.connections++;
          let head = '';
          let answered = false;
          s.on('data', async (d) => {
            head += d.toString('latin1');
            if (answered || !head.includes('\r\n\r\n')) return;
            answered = true;
            if (request.delayMs) await sleep(request.delayMs);
            s.write(answer);
            if (!request.keepOpen) s.end();
          });
          s.on('error', () => {});
        });
        const id = next++;
        peers.set(id, peer);
        return { id, port: await listen(peer.server, host, port) };
      }
      case 'documents': {
        const peer = peers.get(request.id);
        const until = Date.now() + (request.waitMs ?? 30_000);
        while (peer.documents.length < (request.count ?? 1) && Date.now() < until) await sleep(20);
        return { documents: peer.documents.map((b) => b.toString('base64')) };
      }
      case 'connections':
        return { connections: peers.get(request.id).connections };
      case 'queue': {
        // The documents a CUPS queue's sink received, once there are `count`.
        if (!cups) return { error: 'no cupsd in this run' };
        const docs = await cups.documents(request.name, request.count ?? 1, request.waitMs ?? 30_000);
        return { documents: docs.map((b) => b.toString('base64')) };
      }
      case 'stop': {
        const peer = peers.get(request.id);
        if (peer) {
          for (const s of peer.sockets) s.destroy();
          peer.server.close();
          peers.delete(request.id);
        }
        return {};
      }
      default:
        return { error: `unknown op ${request.op}` };
    }
  }

  const [runner, ...rest] = command;
  const argv = options.has('--xvfb') ? ['xvfb-run', '-a', runner, ...rest] : [runner, ...rest];
  const child = spawn(argv[0], argv.slice(1), { stdio: 'inherit', env });
  const code = await new Promise((resolve) => {
    child.on('exit', (c, signal) => resolve(signal ? 1 : c ?? 1));
    child.on('error', (error) => { console.error(`cannot start ${argv[0]}: ${error.message}`); resolve(2); });
  });
  for (const peer of peers.values()) {
    for (const s of peer.sockets) s.destroy();
    peer.server.close();
  }
  control.close();
  if (cups) await cups.stop();
  process.exit(code);
}
