// One JSON script through both native runners (Linux and, under wine64, Windows):
// argument errors, print_tcp to a Linux sink, list_printers of the private cupsd's
// queues. The answers must be the same, system texts aside ("... (error N)" is the
// system's own message with its code and differs between the two).
//
// Run by peer.mjs --netns --cups, which gives the sink and the queues:
//   node peer.mjs --netns --cups -- node runners.mjs <linux runner> <wine-run> <windows runner>
// Exit status 77 when the Linux runner has not been built.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

const [linuxRunner, wineRun, windowsRunner] = process.argv.slice(2);
if (!fs.existsSync(linuxRunner)) {
  console.log(`skipped: no Linux runner at ${linuxRunner} (scripts/build makes it)`);
  process.exit(77);
}

function peer(request) {
  const [host, port] = process.env.QV_PEER.split(':');
  return new Promise((resolve, reject) => {
    const c = net.connect(Number(port), host);
    let text = '';
    c.on('data', (d) => { text += d; });
    c.on('end', () => resolve(JSON.parse(text)));
    c.on('error', reject);
    c.write(`${JSON.stringify(request)}\n`);
  });
}

const sink = await peer({ op: 'sink', port: 9100 });
const script = [
  { cmd: 'print_tcp', args: {} },
  { cmd: 'print_tcp', args: { host: '127.0.0.1', port: 9100.5, data: 'YQ==' } },
  { cmd: 'print_tcp', args: { host: '127.0.0.1', port: 80, data: 'YW Jj' } },
  { cmd: 'print_tcp', args: { host: '127.0.0.1', port: 9200, data: 'YQ==' } },
  { cmd: 'print_tcp', args: { host: 'printer one', data: 'YQ==' } },
  { cmd: 'print_tcp', args: { host: '127.0.0.1', data: [27, 256] } },
  { cmd: 'print_tcp', args: { host: '  127.0.0.1 ', port: 9100, data: 'G0AKaGVsbG8K', timeoutMs: 0 } },
  { cmd: 'print_tcp', args: { host: '127.0.0.1', port: 9101, data: 'G0A=' } },
  { cmd: 'print_raw', args: { printer: null, data: 'YQ==' } },
  { cmd: 'print_raw', args: { printer: 'Receipt', data: '' } },
  { cmd: 'print_raw', args: { printer: 'Receipt', data: 'YQ==', jobName: 5 } },
  { cmd: 'list_printers', args: { ignored: true } },
  { cmd: 'lan_discover', args: { ports: [786, 70000] } },
  { cmd: 'local_server_ensure', args: { waitSecs: -1 } },
  { cmd: 'local_server_ping', args: { expected: 7 } },
  { cmd: 'no_such_command', args: {} },
  { cmd: 'print_tcp', args: 'not an object' },
];
const input = `${script.map((line) => JSON.stringify(line)).join('\n')}\nnot json\n`;

function run(argv) {
  return new Promise((resolve, reject) => {
    const child = spawn(argv[0], argv.slice(1), { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.on('error', reject);
    child.on('exit', (code) => resolve({ code, lines: out.split('\n').filter((l) => l.length) }));
    child.stdin.end(input);
  });
}

// The system's message with its code differs between systems; the rest must not.
const neutral = (line) => line.replace(/: [^:()"]*\(error \d+\)/g, ': <system text>');

const linux = await run([linuxRunner]);
const windows = await run([wineRun, windowsRunner]);
let failed = 0;
const expectedLines = script.length + 1;
for (const [name, r] of [['Linux', linux], ['Windows', windows]]) {
  if (r.code !== 0 || r.lines.length !== expectedLines) {
    console.log(`${name} runner: exit ${r.code}, ${r.lines.length} of ${expectedLines} answers`);
    failed++;
  }
}
for (let i = 0; i < expectedLines; i++) {
  const a = neutral(linux.lines[i] ?? '');
  const b = neutral(windows.lines[i] ?? '');
  const request = i < script.length ? JSON.stringify(script[i]) : 'not json';
  if (a === b) {
    console.log(`ok  ${request}\n    ${a}`);
  } else {
    console.log(`FAIL ${request}\n    Linux:   ${linux.lines[i]}\n    Windows: ${windows.lines[i]}`);
    failed++;
  }
}
// Both print_tcp jobs reached the sink whole.
const received = await peer({ op: 'documents', id: sink.id, count: 2 });
const bytes = received.documents.map((d) => Buffer.from(d, 'base64').toString('hex'));
if (bytes.length !== 2 || bytes.some((b) => b !== Buffer.from('\x1b@\nhello\n', 'latin1').toString('hex'))) {
  console.log(`FAIL the sink received ${JSON.stringify(bytes)}`);
  failed++;
}
console.log(failed ? `${failed} difference(s)` : 'both runners gave the same answers');
process.exit(failed ? 1 : 0);
