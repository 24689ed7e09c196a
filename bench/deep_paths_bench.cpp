// Deep card paths: a read and a write guard of the per-path locks, and the
// card-path check that follows the path's links, on paths of 500 and of 2000
// short components, each the median of several rounds. Each costs one small
// step per component, so four times the components take about four times as
// long.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/registry.h"
#include "services/file_locks.h"
#include "support/card_path.h"

namespace tessary {
namespace {

using bench::Clock;
using bench::seconds_since;

constexpr int kRounds = 9;

std::string deep_path(const std::string& start, size_t components) {
  std::string path = start;
  for (size_t i = 0; i < components; ++i) path += "/d";
  return path;
}

// Seconds for taking and letting go of a read and a write guard.
double guard_time(size_t components) {
  const std::string path = deep_path("/card", components);
  TessaryState state;
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    { PathReadGuard reader(state, path); }
    { PathWriteGuard writer(state, path); }
    rounds.push_back(seconds_since(start));
  }
  return bench::median(rounds);
}

// Seconds for checking that a path of a card, missing below its first
// folder, stays on the card; negative when the check fails.
double join_time(size_t components) {
  bench::TempFolder card;
  std::filesystem::create_directory(card.path() / "Saves");
  const std::string argument = deep_path("Saves", components);
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    if (!join_card_path(card.path(), argument)) return -1;
    rounds.push_back(seconds_since(start));
  }
  return bench::median(rounds);
}

const bench::Register deep_paths("file locks: guards on paths of 500 and 2000 components", [] {
  const double short_path = guard_time(500);
  const double long_path = guard_time(2000);
  std::printf("  %5d components %8.3f ms\n", 500, short_path * 1e3);
  std::printf("  %5d components %8.3f ms\n", 2000, long_path * 1e3);
  bench::judge("2000 components / 500 components", long_path / short_path, bench::Goal::AtMost, 6, "x");
  bench::judge("read and write guard, 2000 components", long_path * 1e3, bench::Goal::AtMost, 5, " ms");
  return 0;
});

const bench::Register deep_card_paths("card paths: a path of 500 and of 2000 components checked", [] {
  const double short_path = join_time(500);
  const double long_path = join_time(2000);
  if (short_path < 0 || long_path < 0) return 1;
  std::printf("  %5d components %8.3f ms\n", 500, short_path * 1e3);
  std::printf("  %5d components %8.3f ms\n", 2000, long_path * 1e3);
  bench::judge("2000 components / 500 components", long_path / short_path, bench::Goal::AtMost, 6, "x");
  bench::judge("join_card_path, 2000 components", long_path * 1e3, bench::Goal::AtMost, 10, " ms");
  return 0;
});

}  // namespace
}  // namespace tessary
