// A reporter of node --test, beside TAP, whose lines tell each test's start and end as they
// happen: "start NAME", "pass|fail|skip NAME MS" and "end FILE MS". When the test command's
// time bound stops the runner, its destination file still tells what had finished and what was
// running (scripts/lib/progress.mjs reads it). Files running side by side report their tests
// once they are the runner's current file, so a file that is running shows as started on its
// own until then.
import path from 'node:path';

export default async function* progressReporter(source) {
  // The names of the tests each subtest runs inside, to tell it apart by its whole name.
  const parents = [];
  for await (const event of source) {
    if (!['test:dequeue', 'test:pass', 'test:fail'].includes(event.type)) continue;
    const { name, nesting = 0, file, details, skip, todo } = event.data;
    const where = file ? path.basename(file) : '';
    const ms = Math.round(details?.duration_ms ?? 0);
    // The runner's own entry for a whole file carries the file as its name.
    if (file && name === file) {
      yield event.type === 'test:dequeue' ? `start\t${where}\n` : `end\t${where}\t${ms}\n`;
      continue;
    }
    parents.length = nesting;
    const full = `${where}: ${[...parents, name].join(' > ')}`.replace(/[\t\n]/g, ' ');
    if (event.type === 'test:dequeue') {
      parents[nesting] = name;
      yield `start\t${full}\n`;
    } else if (details?.type === 'suite') {
      // A suite only groups tests; they are counted themselves.
      yield `end\t${full}\n`;
    } else {
      yield `${skip || todo ? 'skip' : event.type === 'test:pass' ? 'pass' : 'fail'}\t${full}\t${ms}\n`;
    }
  }
}
