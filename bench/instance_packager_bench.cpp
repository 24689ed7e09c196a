// The packager run over a platform folder of 5,000 games against one of 500:
// the larger run should cost about ten times the smaller, not more.
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/registry.h"
#include "features/instance_packager/packager.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a temporary card with a given number of games, runs the packager over it five times and
// takes the median; the registered benchmark does this for 500 and for 5,000 games and judges the
// ratio of the two. This description goes onto the card before the runs, and its slots match the
// .cue and .bin file that each game folder receives. Building the card is not part of the measured
// time.
constexpr const char* kDescription = R"({
  "output": "Assets/psx/Author.PSX",
  "platform_id": "psx",
  "data_slots": [
    {"id": 100, "filename": "*.cue", "sort": "single", "required": true, "as_filename": true},
    {"id": 101, "filename": "*.bin", "sort": "ascending", "required": false}
  ],
  "memory_writes": [{"address": "0x100", "data": "0x1"}],
  "slot_limit": {"count": 8, "message": "Too many tracks"}
})";

class TempCard {
 public:
  // When no temporary folder can be made, root_ stays empty: time_run tests for that before using
  // the card, and the destructor then removes nothing.
  explicit TempCard(int games) {
    std::string pattern = (fs::temp_directory_path() / "instance_packager_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    write(root_ / "Cores/Author.PSX/instance-packager.json", kDescription);
    for (int i = 0; i < games; ++i) {
      const std::string name = fmt::format("Game {:05} [USA]", i);
      const fs::path folder = root_ / "Assets/psx/common" / name;
      fs::create_directories(folder);
      write(folder / (name + ".cue"), "FILE \"" + name + ".bin\" BINARY\n");
      write(folder / (name + ".bin"), "track");
    }
  }
  ~TempCard() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  static void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  fs::path root_;
};

// The median of five runs: seconds, or a negative value on failure.
double time_run(int games) {
  TempCard card(games);
  if (card.root().empty()) return -1;
  size_t written = 0;
  // The same callback serves both reporter parameters, so successes reported through either add to
  // one counter.
  const instance_packager::PackagerReporter count =
      [&](const instance_packager::PackagerReport& report) -> std::expected<void, Error> {
    written += report.success ? 1 : 0;
    return {};
  };
  std::vector<double> runs;
  for (int round = 0; round < 5; ++round) {
    written = 0;
    const auto start = Clock::now();
    auto done = instance_packager::run_packager(card.root(), "Author.PSX", true, count, count);
    runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // A run that skipped games would look fast, so a time counts only when the number of successes
    // equals the number of games. The counter is reset in each round for this comparison.
    if (!done || written != static_cast<size_t>(games)) {
      std::printf("  run over %d games failed: %s (%zu written)\n", games, done ? "" : done.error().text().c_str(),
                  written);
      return -1;
    }
  }
  return bench::median(runs);
}

static bench::Register packager_scaling("instance_packager_scaling", [] {
  const double small = time_run(500);
  const double large = time_run(5000);
  if (small < 0 || large < 0) return 1;
  std::printf("  %5d games %8.3f s\n", 500, small);
  std::printf("  %5d games %8.3f s\n", 5000, large);
  // Linear cost gives a ratio near 10 and quadratic cost one near 100, so 12 leaves room for noise
  // but not for a scan of the other games at each game.
  bench::judge("5000 games / 500 games", large / small, bench::Goal::AtMost, 12, "x");
  return 0;
});

}  // namespace
}  // namespace tessary
