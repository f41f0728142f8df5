// Drives the real host window for the tests under Xvfb: a run with its own XDG folders,
// the window manager, host processes started with WebKit's remote inspector
// (WEBKIT_INSPECTOR_HTTP_SERVER), and a small inspector client that finds the page
// target on the HTTP listing and evaluates expressions in the page, awaiting promises.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bound, waitScale } from '../bounds.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export const origin = 'quillmere://app';
export const title = 'Quillmere - by Orvisk';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the run is waiting for now: a run out of time names it.
const waiting = new Set();

export async function waitFor(what, probe, { tries = 200, every = 250 } = {}) {
  let last;
  const entry = { what };
  waiting.add(entry);
  try {
    for (let i = 0; i < tries * waitScale; i++) {
      try {
        const value = await probe();
        if (value) return value;
      } catch (e) {
        last = e;
      }
      await new Promise((r) => setTimeout(r, every));
    }
  } finally {
    waiting.delete(entry);
  }
  throw new Error(`gave up waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

export class Inspector {
  static async connect(port, urlPrefix) {
    // The listing links each target as Main.html?ws=<host>/socket/<connection>/<target>/<type>.
    const socketPath = await waitFor('the page target', async () => {
      const html = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      const rows = html.split('<tr>').filter((row) => row.includes(urlPrefix));
      const m = rows.length ? /ws=' \+ window\.location\.host \+ '([^']+)'/.exec(rows[rows.length - 1]) : null;
      return m && m[1];
    });
    const inspector = new Inspector();
    await inspector.open(`ws://127.0.0.1:${port}${socketPath}`);
    return inspector;
  }

  open(url) {
    this.nextId = 1;
    this.pending = new Map();
    this.targetId = null;
    this.targetWaiters = [];
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url);
      this.ws = ws;
      ws.onopen = () => resolve();
      ws.onerror = (e) => reject(new Error(`inspector socket: ${e.message || 'error'}`));
      ws.onclose = () => {
        for (const { reject: r } of this.pending.values()) r(new Error('inspector socket closed'));
        this.pending.clear();
      };
      ws.onmessage = (event) => this.receive(JSON.parse(event.data));
    });
  }

  receive(msg) {
    if (msg.method === 'Target.targetCreated' && msg.params.targetInfo.type === 'page') {
      this.targetId = msg.params.targetInfo.targetId;
      for (const w of this.targetWaiters.splice(0)) w();
      return;
    }
    // A page replaced by a reload never answers what was sent to it: those calls fail, and
    // the waits that made them ask the new page.
    if (msg.method === 'Target.targetDestroyed') {
      const gone = msg.params.targetId;
      if (this.targetId === gone) this.targetId = null;
      for (const [id, p] of this.pending) {
        if (p.targetId !== gone) continue;
        this.pending.delete(id);
        p.reject(new Error('the page was replaced before it answered'));
      }
      return;
    }
    if (msg.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(msg.params.message);
      const p = inner.id !== undefined && this.pending.get(inner.id);
      if (p) {
        this.pending.delete(inner.id);
        if (inner.error) p.reject(new Error(inner.error.message));
        else p.resolve(inner.result);
      }
    }
  }

  async target() {
    if (this.targetId) return this.targetId;
    await new Promise((resolve, reject) => {
      this.targetWaiters.push(resolve);
      setTimeout(() => reject(new Error('no page target announced')), bound(20_000));
    });
    return this.targetId;
  }

  // A call the page never answers fails after a bound, so that a wait probing the page goes on
  // asking instead of hanging on it.
  async send(method, params) {
    const targetId = await this.target();
    const id = this.nextId++;
    const result = new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        if (this.pending.delete(id)) reject(new Error(`no answer to ${method}`));
      }, bound(20_000));
      const settle = (f) => (v) => { clearTimeout(timer); f(v); };
      this.pending.set(id, { targetId, resolve: settle(resolve), reject: settle(reject) });
    });
    this.ws.send(JSON.stringify({
      id, method: 'Target.sendMessageToTarget',
      params: { targetId, message: JSON.stringify({ id, method, params }) },
    }));
    return result;
  }

  // Evaluates `expression` (a promise is awaited) and answers its JSON value; a thrown
  // or rejected value becomes {thrown: value}.
  async evaluate(expression) {
    const wrapped = `(async () => { try { return JSON.stringify({ value: await (${expression}) }); }
      catch (e) { return JSON.stringify({ thrown: (e instanceof Error) ? 'Error: ' + e.message : e }); } })()`;
    const started = await this.send('Runtime.evaluate', { expression: wrapped, returnByValue: false });
    if (started.wasThrown) throw new Error(`evaluation failed: ${JSON.stringify(started.result)}`);
    const settled = await this.send('Runtime.awaitPromise', {
      promiseObjectId: started.result.objectId, returnByValue: true,
    });
    if (settled.wasThrown) throw new Error(`evaluation failed: ${JSON.stringify(settled.result)}`);
    return JSON.parse(settled.result.value);
  }

  close() {
    try { this.ws.close(); } catch { /* already closed */ }
  }
}

// Evaluates in the page and answers the value; a thrown or rejected value fails.
export async function evaluate(page, expr) {
  const r = await page.evaluate(expr);
  if ('thrown' in r) throw new Error(`page threw: ${JSON.stringify(r.thrown)} for ${expr}`);
  return r.value;
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// One test run: a temporary folder with the XDG folders every host started here shares,
// the processes it started (killed at the end, each host with its process group, where
// the web view's helpers live), numbered checks, and a deadline so that a hang fails
// instead of holding the test command.
export class HostRun {
  constructor(name, { deadlineMs }) {
    this.name = name;
    this.tmp = fs.mkdtempSync(path.join(os.tmpdir(), `qv-${name}-`));
    const runtimeDir = path.join(this.tmp, 'run');
    fs.mkdirSync(runtimeDir, { mode: 0o700 });
    this.env = {
      ...process.env,
      XDG_DATA_HOME: path.join(this.tmp, 'data'),
      XDG_CACHE_HOME: path.join(this.tmp, 'cache'),
      XDG_CONFIG_HOME: path.join(this.tmp, 'config'),
      XDG_RUNTIME_DIR: runtimeDir,
      HOME: this.tmp,
      NO_AT_BRIDGE: '1',
    };
    this.children = new Set();
    this.groups = new Set();
    this.closers = new Set();
    this.passed = 0;
    // The deadline stays short of CTest's own limit for the check (QV_TEST_LIMIT_S), so that the
    // run, not CTest, ends it and says what it was waiting for.
    const limit = Number(process.env.QV_TEST_LIMIT_S) * 1000 - 15_000;
    this.deadline = setTimeout(() => {
      const what = [...waiting].map((w) => w.what).join('; ') || 'no wait (a step that never returned)';
      console.error(`${name}: out of time after ${this.passed} checks, waiting for: ${what}`);
      this.cleanup();
      process.exit(1);
    }, limit > 0 ? Math.min(bound(deadlineMs), limit) : bound(deadlineMs));
  }

  ok(what) {
    this.passed++;
    console.log(`ok ${this.passed} - ${what}`);
  }

  x(cmd, ...args) {
    // Bounded: a tool that never returns would block the event loop, and with it the deadline.
    return execFileSync(cmd, args, {
      encoding: 'utf8', env: this.env, stdio: ['ignore', 'pipe', 'pipe'], timeout: bound(30_000),
    }).trim();
  }

  // Brings the window to the front and waits until it is the active one. `windowactivate
  // --sync` would wait inside a synchronous call, where a window manager slow to answer on a
  // busy machine holds the whole run past its deadline; this asks again while it waits.
  async activate(win) {
    await waitFor('the window to be active', () => {
      this.x('xdotool', 'windowactivate', win);
      return this.x('xdotool', 'getactivewindow') === win;
    }, { tries: 240, every: 250 });
  }

  // A child process ended with the run.
  track(proc) {
    this.children.add(proc);
    proc.on('exit', () => this.children.delete(proc));
    return proc;
  }

  // Something to close with the run (servers); the returned function closes it sooner.
  closeAtEnd(close) {
    this.closers.add(close);
    return () => { if (this.closers.delete(close)) close(); };
  }

  async startWindowManager() {
    const start = () =>
      this.track(spawn('openbox', ['--config-file', path.join(here, 'openbox-rc.xml')], { stdio: 'ignore', env: this.env }));
    // On a loaded machine openbox may give up before the display answers: start it again.
    let wm = start();
    let starts = 1;
    await waitFor('the window manager', () => {
      if ((wm.exitCode !== null || wm.signalCode !== null) && starts < 5) {
        wm = start();
        starts += 1;
      }
      return this.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id');
    });
  }

  // Starts `binary` with the inspector on a free port and waits for its page to load.
  // `ended` stays null while the process runs; `exited` settles when it ends.
  async startHost(binary, { env = {}, waits } = {}) {
    const port = await freePort();
    const proc = spawn(binary, [], {
      env: { ...this.env, ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
      stdio: ['ignore', 'ignore', 'pipe'],
      detached: true,
    });
    this.track(proc);
    this.groups.add(proc.pid);
    const run = { proc, port, ended: null, stderrText: '' };
    proc.stderr.on('data', (d) => { run.stderrText += d; });
    run.stderr = () => run.stderrText;
    run.exited = new Promise((resolve) => proc.on('exit', (code, signal) => {
      run.ended = { code, signal };
      resolve(run.ended);
    }));
    run.page = await Inspector.connect(port, `${origin}/`);
    await waitFor('the page to load', async () => (await run.page.evaluate('document.readyState')).value === 'complete', waits);
    return run;
  }

  cleanup() {
    for (const close of this.closers) { try { close(); } catch { /* closed */ } }
    this.closers.clear();
    for (const c of this.children) { try { c.kill('SIGKILL'); } catch { /* gone */ } }
    for (const pid of this.groups) { try { process.kill(-pid, 'SIGKILL'); } catch { /* gone */ } }
    try {
      fs.rmSync(this.tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (e) {
      console.log(`# could not remove ${this.tmp}: ${e.message}`);
    }
  }

  // Runs the checks, then `last` (either way), cleans up and ends the process.
  run(main, { last = async () => {} } = {}) {
    const end = async (code, error) => {
      clearTimeout(this.deadline);
      await last().catch(() => {});
      if (error) console.error(`not ok - ${error.stack || error}`);
      else console.log(`${this.name}: ${this.passed} checks passed`);
      this.cleanup();
      process.exit(code);
    };
    main().then(() => end(0), (e) => end(1, e));
  }
}
