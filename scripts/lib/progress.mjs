// Reads the progress file a test runner's progress reporter wrote (web/test/progress-reporter.ts,
// web/e2e/progress-reporter.mjs): lines "start NAME", "pass|fail|skip NAME MS" and "end NAME".
//   node progress.mjs counts FILE        "PASSED FAILED SKIPPED"
//   node progress.mjs running FILE       the tests (or files) started and not yet ended, a line each
//   node progress.mjs slowest FILE [N]   the N slowest finished tests, and files where the runner
//                                        timed whole files (20 unless told), slowest first
import { existsSync, readFileSync } from 'node:fs';

const [what, file, n = '20'] = process.argv.slice(2);
const lines = existsSync(file) ? readFileSync(file, 'utf8').split('\n') : [];
const counts = { pass: 0, fail: 0, skip: 0 };
const open = new Map();
const finished = [];
for (const line of lines) {
  const [verdict, name, ms] = line.split('\t');
  if (!name) continue;
  if (verdict === 'start') {
    open.set(name, (open.get(name) ?? 0) + 1);
    continue;
  }
  const left = (open.get(name) ?? 0) - 1;
  if (left > 0) open.set(name, left);
  else open.delete(name);
  if (verdict in counts) counts[verdict] += 1;
  if (verdict in counts || Number(ms) > 0) finished.push({ name, ms: Number(ms) || 0 });
}

// A whole file shows as started on its own (the runner need not say when a file ends): it counts
// as running only until one of its tests is heard of.
const filesHeardOf = new Set(lines.map((l) => l.split('\t')[1] ?? '').filter((n) => n.includes(': ')).map((n) => n.split(': ')[0]));
for (const name of open.keys()) if (!name.includes(': ') && filesHeardOf.has(name)) open.delete(name);

if (what === 'counts') console.log(`${counts.pass} ${counts.fail} ${counts.skip}`);
else if (what === 'running') for (const name of open.keys()) console.log(name);
else if (what === 'slowest')
  for (const t of finished.sort((a, b) => b.ms - a.ms).slice(0, Number(n)))
    console.log(`${(t.ms / 1000).toFixed(1).padStart(8)} s  ${t.name}`);
else {
  console.error('usage: progress.mjs counts|running|slowest FILE [N]');
  process.exit(2);
}
