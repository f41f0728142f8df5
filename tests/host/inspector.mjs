// A small client of WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER): finds the
// page target on the HTTP listing and evaluates expressions in the page, awaiting promises.
import { bound, waitScale } from '../bounds.mjs';

export async function waitFor(what, probe, { tries = 200, every = 250 } = {}) {
  let last;
  for (let i = 0; i < tries * waitScale; i++) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, every));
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

  async send(method, params) {
    const targetId = await this.target();
    const id = this.nextId++;
    const result = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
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
