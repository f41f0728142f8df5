// node:test's test, describe and hooks for the browser paths, each test and hook with a time
// limit unless it names its own: a hang fails as that test, named, within minutes, and the file
// goes on to its next test instead of waiting out every stretched bound after it. The limit is
// sized from what the paths need (the longest test takes under 25 s on an idle 2-core machine)
// with room for a loaded one, and stretched like every bound (tests/bounds.mjs). It is above
// defaultWait(), so that a single wait that runs out still fails with its own message first.
import * as nodeTest from 'node:test';
import { bound } from '../../tests/bounds.mjs';

/** The time limit of a browser path test or hook that does not name its own. */
export const testLimit = () => bound(40_000);

/** test(name?, options?, fn?) with {timeout: testLimit()} unless the options give one. */
function limitedTest(run) {
  return (...args) => {
    const at = args.findIndex((a) => typeof a === 'object' && a !== null);
    if (at === -1) args.splice(typeof args[0] === 'string' ? 1 : 0, 0, { timeout: testLimit() });
    else args[at] = { timeout: testLimit(), ...args[at] };
    return run(...args);
  };
}

/** A hook (fn, options?) with {timeout: testLimit()} unless the options give one. */
const limitedHook = (hook) => (fn, options) => hook(fn, { timeout: testLimit(), ...options });

export const test = limitedTest(nodeTest.test);
export const describe = nodeTest.describe;
export const before = limitedHook(nodeTest.before);
export const after = limitedHook(nodeTest.after);
export const beforeEach = limitedHook(nodeTest.beforeEach);
export const afterEach = limitedHook(nodeTest.afterEach);
