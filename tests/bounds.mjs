// How long the browser paths and host checks may wait on this machine. Tests wait for
// conditions, never for fixed times; a bound only turns a hang into a failure, and a small or
// busy machine needs longer ones. Bounds are written for an 8-core machine and stretched by
// 8 / cores here (never shortened), or by QV_WAIT_SCALE when it is set.
import os from 'node:os';

const given = Number(process.env.QV_WAIT_SCALE);
export const waitScale = given > 0 ? given : Math.max(1, 8 / os.availableParallelism());

/** `ms` on an 8-core machine, as a bound on this one. */
export const bound = (ms) => Math.round(ms * waitScale);
