// File digests against the system's md5sum and a bare in-memory zlib loop,
// and the cost of a cache hit in a large cache.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "bench/bench_util.h"
#include "bench/registry.h"
#include "services/hash_cache.h"
#include "support/digest.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;
using bench::TempFolder;

// Times the digest functions on one 512 MiB file that run() writes first and reads once, so that
// the disk plays little part in the results. The same bytes stay in memory for the bare zlib loop,
// which supplies both a reference speed and the expected checksum. The last measurement looks the
// file up in a filled cache instead of hashing it. Targets are reported through bench::judge,
// while the return values stand for failures such as a wrong checksum.
constexpr size_t kFileSize = size_t{512} << 20;
constexpr int kCacheEntries = 100'000;
constexpr int kRounds = 5;

double gb_per_s(double seconds) { return kFileSize / seconds / 1e9; }

// Fills eight bytes per step, so kFileSize must stay a multiple of 8 or the inner loop would write
// past the end. The fixed seed repeats the same content in each run; it must not be zero, since
// shifts and exclusive-ors of zero stay zero.
std::vector<uint8_t> make_content() {
  std::vector<uint8_t> data(kFileSize);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (size_t i = 0; i < data.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (size_t k = 0; k < 8; ++k) data[i + k] = static_cast<uint8_t>(state >> (8 * k));
  }
  return data;
}

// The inner block closes the stream before the file is read back; bytes still in its buffer would
// otherwise be missing from that read.
bool write_and_warm(const fs::path& file, const std::vector<uint8_t>& data) {
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) return false;
  }
  return digest::crc32_file(file).has_value();  // one read puts it in the page cache
}

void print_row(const char* what, double seconds) {
  std::printf("  %-28s %8.3f s  %6.2f GB/s\n", what, seconds, gb_per_s(seconds));
}

int bench_md5(const fs::path& file) {
  // Medians of five for each side, interleaved so both see the same machine state.
  std::vector<double> ours_runs;
  std::vector<double> theirs_runs;
  std::string ours_hex;
  const std::string command = "md5sum '" + file.string() + "' > /dev/null";
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    auto md5 = md5_for_file(file, nullptr);
    ours_runs.push_back(seconds_since(start));
    if (!md5) {
      std::printf("  md5_for_file failed: %s\n", md5.error().text().c_str());
      return 1;
    }
    ours_hex = *md5;
    start = Clock::now();
    // This time includes starting a shell and the md5sum process, which is small beside hashing
    // 512 MiB.
    if (std::system(command.c_str()) != 0) {
      std::printf("  md5sum failed\n");
      return 1;
    }
    theirs_runs.push_back(seconds_since(start));
  }
  const double ours = bench::median(ours_runs);
  const double theirs = bench::median(theirs_runs);
  print_row("md5_for_file (no cache)", ours);
  print_row("md5sum (whole process)", theirs);
  std::printf("  digest %s, medians of %d\n", ours_hex.c_str(), kRounds);
  bench::judge("md5_for_file / md5sum", ours / theirs, bench::Goal::AtMost, 1.15, "x");
  return 0;
}

int bench_crc32(const fs::path& file, const std::vector<uint8_t>& data) {
  std::vector<double> ours_runs;
  std::vector<double> loop_runs;
  uint32_t ours_crc = 0;
  uint32_t loop_crc = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    auto crc = crc32_for_file(file, nullptr);
    ours_runs.push_back(seconds_since(start));
    if (!crc) {
      std::printf("  crc32_for_file failed: %s\n", crc.error().text().c_str());
      return 1;
    }
    ours_crc = *crc;
    start = Clock::now();
    // Same bytes as the file but without any file reading, so the ratio shows what reading adds to
    // the checksum itself.
    loop_crc = static_cast<uint32_t>(::crc32_z(0, data.data(), data.size()));
    loop_runs.push_back(seconds_since(start));
  }
  const double ours = bench::median(ours_runs);
  const double loop = bench::median(loop_runs);
  print_row("crc32_for_file (no cache)", ours);
  print_row("crc32_z over memory", loop);
  std::printf("  crc %08x %s, medians of %d\n", ours_crc, ours_crc == loop_crc ? "matches" : "MISMATCH", kRounds);
  // Either target is enough: the speed where the loop is fast, the ratio where the machine is slow.
  std::printf("  ratio to crc32_z over memory %.3fx\n", ours / loop);
  // With 512 MiB in 0.4 s the speed is 1.34 GB/s and is judged as such. In 0.7 s it is 0.77 GB/s,
  // so the ratio decides: against a loop of 0.65 s it is 1.08, within the limit.
  if (gb_per_s(ours) >= 1.0) {
    bench::judge("crc32_for_file speed (or ratio <= 1.15)", gb_per_s(ours), bench::Goal::AtLeast, 1.0, " GB/s");
  } else {
    bench::judge("crc32_for_file / crc32_z (or speed >= 1 GB/s)", ours / loop, bench::Goal::AtMost, 1.15, "x");
  }
  return ours_crc == loop_crc ? 0 : 1;
}

int bench_cache_hit(const fs::path& file) {
  auto cache = std::make_shared<SharedHashCache>();
  // The cache key is the path with its modification time, so the entry for the real file needs the
  // time the file has on disk.
  const auto mtime = get_mtime_secs(file);
  if (!mtime) return 1;
  {
    // The write guard lives only in this block and is gone before the lookups use the same cache.
    auto guard = cache->write();
    // One entry fewer than kCacheEntries, because the real file's entry, added below, completes
    // the number.
    for (int i = 0; i < kCacheEntries - 1; ++i) {
      guard->md5_cache[{fmt::format("/media/card/Assets/system{}/common/file_{:06}.bin", i % 50, i), *mtime}] =
          "0123456789abcdef0123456789abcdef";
    }
    guard->md5_cache[{file, *mtime}] = "00000000000000000000000000000000";
  }
  constexpr int kLookups = 100'000;
  const auto start = Clock::now();
  size_t hits = 0;
  for (int i = 0; i < kLookups; ++i) hits += md5_for_file(file, cache).has_value();
  const double each_us = seconds_since(start) / kLookups * 1e6;
  std::printf("  md5_for_file hit in a %d-entry cache: %.2f us (stat + lookup), %zu hits\n", kCacheEntries, each_us,
              hits);
  return hits == kLookups ? 0 : 1;
}

int run() {
  TempFolder folder;
  if (folder.path().empty()) {
    std::printf("  cannot create a temporary folder\n");
    return 1;
  }
  const fs::path file = folder.path() / "blob.bin";
  const auto data = make_content();
  if (!write_and_warm(file, data)) {
    std::printf("  cannot write %s\n", file.c_str());
    return 1;
  }
  std::printf("  file of %zu MiB, in the page cache\n", kFileSize >> 20);
  // The results are combined with a bitwise or, so a failure in one measurement is kept and the
  // others still run.
  int status = bench_md5(file);
  status |= bench_crc32(file, data);
  status |= bench_cache_hit(file);
  return status;
}

static bench::Register registration("hashing", run);

}  // namespace
}  // namespace tessary
