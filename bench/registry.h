#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tessary::bench {

struct Benchmark {
  std::string name;
  std::function<int()> run;  // prints its figures; returns 0 on success
};

inline std::vector<Benchmark>& registry() {
  static std::vector<Benchmark> benchmarks;
  return benchmarks;
}

struct Register {
  Register(std::string name, std::function<int()> run) { registry().push_back({std::move(name), std::move(run)}); }
};

inline int run_all() {
  int status = 0;
  for (const auto& benchmark : registry()) {
    std::printf("== %s\n", benchmark.name.c_str());
    std::fflush(stdout);
    status |= benchmark.run();
  }
  if (registry().empty()) std::printf("no benchmarks registered\n");
  return status;
}

}  // namespace tessary::bench
