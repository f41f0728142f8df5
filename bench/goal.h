#pragma once
// One goal of a benchmark as scripts/bench collects it: a line of its own,
//   goal: <what is measured and the goal>: met
//   goal: <what is measured and the goal>: not met
// (bench/lib/goal.mjs prints the same for the page benchmarks).

#include <cstdio>
#include <string>

namespace bench {

inline void print_goal(const std::string& what, bool met) {
    std::printf("goal: %s: %s\n", what.c_str(), met ? "met" : "not met");
    std::fflush(stdout);
}

}  // namespace bench
