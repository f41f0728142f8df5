// One goal of a benchmark as scripts/bench collects it: a line of its own,
//   goal: <what is measured and the goal>: met
//   goal: <what is measured and the goal>: not met
// (bench/goal.h prints the same for the native benchmarks).

/** Prints `what` (the measurement and its goal) with whether it was met. */
export function printGoal(what, met) {
  console.log(`goal: ${what}: ${met ? 'met' : 'not met'}`);
}
