// The desktop host's printing for the browser paths without its window: the native command
// table (tools/native-runner) driven one JSON command a line, the page's bridge object that
// hands it the print commands, and the receipt decoder of the unit tests.
/* global window -- the function handed to addInitScript runs in the page */
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { repoRoot } from './support.mjs';

export const runnerBinary =
  process.env.QV_NATIVE_RUNNER ?? path.join(repoRoot, 'build/tools/native-runner/quillmere-native-runner');

/** node:test options of a case that needs the runner: a developer's build without the host may skip it, CI never does. */
export const needsRunner = () => ({
  skip: existsSync(runnerBinary) || process.env.CI ? false : `no native runner at ${runnerBinary} (set QV_NATIVE_RUNNER)`,
});

/** Starts the runner; `env` is added to this process's environment (a private CUPS scheduler's, say). */
export function startRunner(env = {}) {
  const childEnv = { ...process.env, ...env };
  if (Object.keys(env).length) {
    // The scheduler given, and no default taken from the user's own settings.
    delete childEnv.LPDEST;
    delete childEnv.PRINTER;
  }
  const child = spawn(runnerBinary, [], { stdio: ['pipe', 'pipe', 'inherit'], env: childEnv });
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  return {
    call(cmd, args) {
      return new Promise((resolve) => {
        waiting.push(resolve);
        child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
      });
    },
    stop() {
      child.stdin.end();
      return new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
    },
  };
}

/** The shell's bridge object: print commands go to the runner, every other name is refused. */
export async function injectHost(page, runner) {
  await page.exposeFunction('__qvRunner', (cmd, args) => runner.call(cmd, args));
  await page.addInitScript(() => {
    const printing = ['print_tcp', 'print_raw', 'list_printers'];
    window.qvHost = {
      invoke: async (cmd, args) => {
        if (!printing.includes(cmd)) throw `Command ${cmd} not allowed by ACL`;
        const answer = await window.__qvRunner(cmd, args ?? {});
        if (!answer.ok) throw answer.error;
        return answer.result;
      },
    };
  });
}

/** The receipt decoder of the unit tests, its types stripped so node can load it. */
export async function loadDecoder() {
  const ts = (await import('typescript')).default;
  const source = readFileSync(path.join(repoRoot, 'web/test/escpos/decoder.ts'), 'utf8');
  const js = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } }).outputText;
  return import('data:text/javascript;base64,' + Buffer.from(js).toString('base64'));
}
