#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tessary::bench {

struct Benchmark {
  std::string name;
  std::function<int()> run;  // prints its figures; returns 0 unless it could not measure
};

inline std::vector<Benchmark>& registry() {
  static std::vector<Benchmark> benchmarks;
  return benchmarks;
}

struct Register {
  Register(std::string name, std::function<int()> run) { registry().push_back({std::move(name), std::move(run)}); }
};

enum class Goal { AtMost, Below, AtLeast };

// The figures with a target that were missed in this run.
inline std::vector<std::string>& misses() {
  static std::vector<std::string> missed;
  return missed;
}

// Prints a figure beside its target with the verdict as the last word, "met"
// or "MISSED" (the form every program of make bench uses), and remembers a miss.
inline bool judge(const std::string& figure, double value, Goal goal, double target, const char* unit = "") {
  const bool met = goal == Goal::AtMost ? value <= target : goal == Goal::Below ? value < target : value >= target;
  const char* relation = goal == Goal::AtMost ? "<=" : goal == Goal::Below ? "<" : ">=";
  std::printf("  %-52s %9.3f%s (target %s %.3g%s) %s\n", figure.c_str(), value, unit, relation, target, unit,
              met ? "met" : "MISSED");
  std::fflush(stdout);
  if (!met) misses().push_back(figure);
  return met;
}

// The median of several runs: what a shared, noisy machine gives most often.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Non-zero when a benchmark could not measure or a target was missed. With
// `only`, the benchmarks whose name begins with it.
inline int run_all(const std::string& only = {}) {
  int status = 0;
  for (const auto& benchmark : registry()) {
    if (!benchmark.name.starts_with(only)) continue;
    std::printf("== %s\n", benchmark.name.c_str());
    std::fflush(stdout);
    const size_t misses_before = misses().size();
    if (benchmark.run() != 0) {
      status = 1;
      // One that judges its own figures has said what it missed.
      if (misses().size() == misses_before) {
        std::printf("  %s ended without all its figures: MISSED\n", benchmark.name.c_str());
        misses().push_back(benchmark.name);
      }
    }
  }
  if (registry().empty()) std::printf("no benchmarks registered\n");
  return status != 0 || !misses().empty() ? 1 : 0;
}

}  // namespace tessary::bench
