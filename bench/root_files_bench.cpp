// check_root_files over a root of loose files and zips: a cold scan against
// md5sum and bsdtar doing the same reading, and a second scan of the same root.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_util.h"
#include "bench/registry.h"
#include "commands/command_context.h"
#include "commands/required_files.h"
#include "services/hash_cache.h"
#include "support/digest.h"
#include "support/log.h"
#include "support/zip_writer.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;
using bench::TempFolder;

// Builds a temporary root of loose files and zips, then times check_root_files on it beside a
// shell command that hashes the same content. make_root writes the files and composes that
// command; run then repeats three timings per round: a call with an empty hash cache, a second
// call in the same context, and the command. The order matters, because the first call is what
// fills the cache for the second. The verdicts compare the first call with the tools and the
// second with the first.
constexpr int kLooseFiles = 200;
constexpr size_t kLooseSize = size_t{1} << 20;
constexpr int kZips = 20;
constexpr size_t kZipEntrySize = size_t{10} << 20;
constexpr int kRounds = 5;

// Text-like bytes that Deflate halves, as ROM dumps often are.
std::string make_content(size_t size, uint64_t seed) {
  std::string data(size, '\0');
  // Adding 1 turns seed 0, used by the first loose file, into state 1. From a zero state the
  // shifts below would yield zero for ever and the file would be one repeated letter.
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top five bits give 0 to 31, so the byte values run from 97 to 128. Using 32 of the 256
    // possible values is what leaves Deflate something to save.
    data[i] = static_cast<char>('a' + (state >> 59));
  }
  return data;
}

bool make_root(const fs::path& root, std::string& reference_script) {
  std::string loose_list;
  for (int i = 0; i < kLooseFiles; ++i) {
    const fs::path file = root / fmt::format("loose_{:03}.bin", i);
    std::ofstream(file, std::ios::binary) << make_content(kLooseSize, static_cast<uint64_t>(i));
    loose_list += " '" + file.string() + "'";
  }
  // One md5sum takes all the loose files, and each zip adds a bsdtar and an md5sum, so the
  // reference time includes starting 1 + 20 * 2 = 41 programs.
  reference_script = "md5sum" + loose_list + " > /dev/null";
  for (int i = 0; i < kZips; ++i) {
    const fs::path file = root / fmt::format("pack_{:02}.zip", i);
    const std::string entry = fmt::format("rom_{:02}.bin", i);
    auto writer = zip::ZipWriter::create(file);
    if (!writer) return false;
    // Seeds from 1000 up stay clear of the loose files' 0 to 199, so the zips do not repeat their
    // content.
    if (!writer->add_bytes(entry, make_content(kZipEntrySize, 1000 + static_cast<uint64_t>(i)), {})) return false;
    // The reference does not extract this entry, and the count checked at the end of run expects
    // one record per zip despite it.
    if (!writer->add_bytes("readme.txt", "second entry", {})) return false;
    if (!writer->finish()) return false;
    reference_script += fmt::format(" && bsdtar -xOf '{}' '{}' | md5sum > /dev/null", file.string(), entry);
  }
  // One read of everything, so both sides start from the page cache.
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!digest::crc32_file(entry.path())) return false;
  }
  return true;
}

int run() {
  // Checked first, because building the root generates 200 MiB of loose data and another 200 MiB
  // for the zips.
  if (std::system("command -v bsdtar > /dev/null") != 0) {
    std::printf("  bsdtar is missing (Debian package libarchive-tools)\n");
    return 1;
  }
  TempFolder folder;
  std::string reference;
  if (folder.path().empty() || !make_root(folder.path(), reference)) {
    std::printf("  cannot build the root\n");
    return 1;
  }
  log::configure({.file = {}, .standard_output = false});

  // The state with the root's path is shared by all rounds; what starts afresh is the context and
  // its hash cache.
  auto state = std::make_shared<TessaryState>();
  *state->pocket_path.write() = folder.path();
  std::map<std::string, CommandBody> table;
  bind_required_files_commands(table);
  const nlohmann::json args = nlohmann::json::object();
  const CommandArgs reader(args);

  bench::let_files_settle();
  std::vector<double> cold_runs;
  std::vector<double> warm_runs;
  std::vector<double> tools_runs;
  size_t records = 0;
  for (int round = 0; round < kRounds; ++round) {
    CommandContext ctx;
    ctx.state = state;
    // Without a new cache here, the first call of rounds 2 to 5 would find the hashes of the round
    // before and no longer be cold.
    ctx.hash_cache = std::make_shared<SharedHashCache>();

    auto start = Clock::now();
    auto reply = table.at("check_root_files")(ctx, reader);
    cold_runs.push_back(seconds_since(start));
    if (!reply) {
      std::printf("  check_root_files failed: %s\n", reply.error().text().c_str());
      return 1;
    }
    records = reply->size();

    start = Clock::now();
    auto again = table.at("check_root_files")(ctx, reader);
    warm_runs.push_back(seconds_since(start));
    // A quick second answer counts only if it equals the first; the comparison comes after the
    // clock has been read.
    if (!again || *again != *reply) {
      std::printf("  the second call answered differently\n");
      return 1;
    }

    start = Clock::now();
    if (std::system(reference.c_str()) != 0) {
      std::printf("  md5sum / bsdtar failed\n");
      return 1;
    }
    tools_runs.push_back(seconds_since(start));
  }

  const double cold = bench::median(cold_runs);
  const double warm = bench::median(warm_runs);
  const double tools = bench::median(tools_runs);
  std::printf("  root of %d loose files of 1 MiB and %d zips of a 10 MiB entry, %zu records, medians of %d\n",
              kLooseFiles, kZips, records, kRounds);
  std::printf("  %-40s %8.3f s\n", "check_root_files, empty hash cache", cold);
  std::printf("  %-40s %8.3f s\n", "md5sum + bsdtar -xOf | md5sum", tools);
  std::printf("  %-40s %8.3f s\n", "check_root_files, nothing changed", warm);
  bench::judge("check_root_files cold / md5sum + bsdtar", cold / tools, bench::Goal::AtMost, 1.3, "x");
  // Below is strict: 0.05 s after a cold 1 s gives 0.05 and is met, while a ratio of exactly 0.10
  // would be missed.
  bench::judge("check_root_files second / cold", warm / cold, bench::Goal::Below, 0.10, "x");
  // Expects 200 + 20 = 220 records; another count fails the benchmark even if both ratios were
  // met.
  return records == kLooseFiles + kZips ? 0 : 1;
}

static bench::Register registration("root_files", run);

}  // namespace
}  // namespace tessary
