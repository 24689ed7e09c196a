// Downloads of required files from a loopback server: parallel ranges
// against one connection on a server that limits each connection, one stream
// against curl on an unlimited server, and the peak memory of a large
// parallel download.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_util.h"
#include "bench/registry.h"
#include "features/install_files/install_data_slot_file.h"
#include "features/turbo_downloads/data_parallel_pool.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::peak_rss_kib;
using bench::seconds_since;
using bench::TempFolder;

// Serves a generated file from threads of this same process and times install_data_slot_file
// fetching it. Each benchmark builds a Pattern, then a TempFolder, then a PatternServer, and the
// order matters: the server keeps a reference to the pattern, and its destructor, which runs
// first, waits for the threads still reading it. The checksum given to the installer comes from
// the same Pattern that is served. A failed download makes a benchmark return 1, while a missed
// target goes only to bench::judge.
constexpr uint64_t kLimitedSize = uint64_t{16} << 20;
constexpr uint64_t kBytesPerSecond = 4'000'000;
constexpr uint64_t kLargeSize = uint64_t{512} << 20;

// The served file: a pseudo-random block repeated with a prime period, so
// that it is never held whole in memory and misplaced ranges show.
class Pattern {
 public:
  // Sharing no factor with powers of two keeps data from a wrong round offset from matching by
  // luck: 1 MiB is 16 periods and 240 bytes, so a range taken 1 MiB too early is shifted by 240
  // bytes in the block.
  static constexpr size_t kPeriod = 65521;

  // The block is stored twice so that at() can return one unbroken view from any place in it: the
  // latest start, 65520, plus the longest length, 65521, ends at 131041, inside the 131042 bytes.
  Pattern() : bytes_(2 * kPeriod) {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (size_t i = 0; i < kPeriod; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      bytes_[i] = bytes_[i + kPeriod] = static_cast<char>(state);
    }
  }
  // Up to kPeriod bytes of the file from `offset` on.
  std::string_view at(uint64_t offset, size_t length) const {
    // This may be shorter than asked, so callers must advance by the size of the piece they got.
    return {bytes_.data() + offset % kPeriod, std::min(length, kPeriod)};
  }
  // Feeds the pieces of at() to one running checksum: 16 MiB goes through as 256 full periods and
  // a last piece of 3,840 bytes.
  std::string crc32_text(uint64_t length) const {
    uLong crc = crc32_z(0, nullptr, 0);
    for (uint64_t offset = 0; offset < length;) {
      const auto piece = at(offset, static_cast<size_t>(std::min<uint64_t>(length - offset, kPeriod)));
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
      offset += piece.size();
    }
    return fmt::format("{:08x}", crc);
  }

 private:
  std::vector<char> bytes_;
};

// A small HTTP/1.1 server for one file: HEAD, GET and single ranges, one
// response per connection, each connection held to `bytes_per_second`
// (0: as fast as it goes).
class PatternServer {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
  // back for url(). The accept thread starts last because it uses listener_.
  PatternServer(const Pattern& pattern, uint64_t length, uint64_t bytes_per_second)
      : pattern_(pattern), length_(length), rate_(bytes_per_second) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener_, 64);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // Shutting the listener down makes the blocked accept4 fail, which ends accept_loop. The
  // acceptor is joined before the connections, so no thread is added while the list is walked. A
  // connection thread is not interrupted: it ends when its response is sent or its client hangs
  // up.
  ~PatternServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& thread : connections_) thread.join();
  }

  std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }

 private:
  // A thread for each connection lets several ranges flow at once, each at its own pace. Finished
  // threads stay in connections_ until the destructor joins them.
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }

  // send may accept only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
  // client that has hung up into a false return, where SIGPIPE would end the whole benchmark.
  bool send_all(int fd, std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  void serve(int fd) const {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    const bool head = request.starts_with("HEAD ");
    uint64_t start = 0;
    uint64_t end = length_ - 1;
    bool ranged = false;
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The lower-case copy keeps the offsets of the original, so a match in one is valid in the
    // other. The 15 skipped characters run from the line break to the equals sign, which leaves
    // sscanf at the first number.
    if (const auto at = lower.find("\r\nrange: bytes="); at != std::string::npos) {
      ranged = std::sscanf(request.c_str() + at + 15, "%lu-%lu", &start, &end) == 2;
    }
    // Both ends are inclusive: 0-1048575 is 1,048,576 bytes.
    const uint64_t count = end - start + 1;
    std::string header = ranged ? fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes {}-{}/{}\r\n",
                                              start, end, length_)
                                : std::string("HTTP/1.1 200 OK\r\n");
    header += fmt::format("Accept-Ranges: bytes\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", count);
    if (!send_all(fd, header) || head) return;

    const auto began = Clock::now();
    for (uint64_t sent = 0; sent < count;) {
      const auto piece = pattern_.at(start + sent, static_cast<size_t>(std::min<uint64_t>(count - sent, 65536)));
      if (!send_all(fd, piece)) return;
      sent += piece.size();
      // The pace is measured from the start of the body, not from the last piece, so a late
      // wake-up does not add up. At 4 MB/s the first piece of 65,521 bytes ends at 16,380
      // microseconds and the second at 32,760.
      if (rate_ > 0) std::this_thread::sleep_until(began + std::chrono::microseconds(sent * 1'000'000 / rate_));
    }
  }

  const Pattern& pattern_;
  uint64_t length_;
  uint64_t rate_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
};

// Seconds for one installation, or a negative number when it failed.
double timed_install(const fs::path& card, const std::string& archive_url, const Pattern& pattern, uint64_t length,
                     bool turbo) {
  // The checksum walks the whole generated file, so it is computed before the clock starts.
  ArchiveInfo info{"big.bin", pattern.crc32_text(length), std::nullopt, DecimalU64{length}};
  DataSlotFile file{"big.bin", "Assets/bench/common/big.bin", true, file_status::MissingButOnArchive{info},
                    std::nullopt};
  std::atomic<bool> stop = false;
  // Nobody listens: the progress messages are dropped.
  InstallProgressSender sender = make_install_progress_channel().first;
  const auto start = Clock::now();
  const InstallOutcome outcome = install_data_slot_file(card, archive_url, file, sender, stop, turbo);
  const double seconds = seconds_since(start);
  if (outcome.kind != InstallOutcome::Kind::Completed) {
    std::printf("  download failed: %s\n", outcome.error ? outcome.error->text().c_str() : "cancelled");
    return -1;
  }
  return seconds;
}

// `flush`: also fsync curl's file, as the installer does before its rename.
double timed_curl(const std::string& url, const fs::path& target, bool flush) {
  const auto start = Clock::now();
  std::string command = fmt::format("curl -s -o '{}' '{}'", target.string(), url);
  if (flush) command += fmt::format(" && sync '{}'", target.string());
  const int status = std::system(command.c_str());
  const double seconds = seconds_since(start);
  return status == 0 ? seconds : -1;
}

int parallel_against_single() {
  const Pattern pattern;
  TempFolder folder;
  PatternServer server(pattern, kLimitedSize, kBytesPerSecond);
  const double single = timed_install(folder.path(), server.url(), pattern, kLimitedSize, false);
  const double parallel = timed_install(folder.path(), server.url(), pattern, kLimitedSize, true);
  if (single < 0 || parallel < 0) return 1;
  const unsigned parts = turbo_downloads::parallel_parts();
  // The limit applies to each connection, so n ranges could at best be n times as fast. Three
  // quarters of that is asked for: 4 ranges would have to reach 3x.
  const double target = 0.75 * parts;
  std::printf("  %lu MiB at %.1f MB/s per connection: one connection %.2f s, %u ranges %.2f s\n",
              static_cast<unsigned long>(kLimitedSize >> 20), kBytesPerSecond / 1e6, single, parts, parallel);
  bench::judge(fmt::format("speed-up of {} ranges (0.75 x the ranges)", parts), single / parallel, bench::Goal::AtLeast,
               target, "x");
  return 0;
}

int single_stream_against_curl() {
  const Pattern pattern;
  TempFolder folder;
  PatternServer server(pattern, kLargeSize, 0);
  std::vector<double> curl_runs;
  std::vector<double> flushed_runs;
  std::vector<double> our_runs;
  // The contenders take turns within a round, so a slow spell of the machine falls on each of
  // them.
  for (int round = 0; round < 3; ++round) {
    const double curl_seconds = timed_curl(server.url() + "/big.bin", folder.path() / "curl.bin", false);
    const double flushed_seconds = timed_curl(server.url() + "/big.bin", folder.path() / "curl.bin", true);
    const double our_seconds = timed_install(folder.path(), server.url(), pattern, kLargeSize, false);
    if (curl_seconds < 0 || flushed_seconds < 0 || our_seconds < 0) return 1;
    curl_runs.push_back(curl_seconds);
    flushed_runs.push_back(flushed_seconds);
    our_runs.push_back(our_seconds);
  }
  const double curl = bench::median(curl_runs);
  const double curl_flushed = bench::median(flushed_runs);
  const double ours = bench::median(our_runs);
  std::printf("  512 MiB one stream, medians of 3: ours %.2f s (%.0f MB/s; CRC-32 check, fsync, rename)\n", ours,
              kLargeSize / ours / 1e6);
  std::printf("  curl -o %.2f s (%.0f MB/s); curl -o then sync of its file %.2f s (%.0f MB/s)\n", curl,
              kLargeSize / curl / 1e6, curl_flushed, kLargeSize / curl_flushed / 1e6);
  std::printf("  ratio to curl -o and sync %.2fx\n", ours / curl_flushed);
  bench::judge("install_data_slot_file / curl -o", ours / curl, bench::Goal::AtMost, 1.2, "x");
  return 0;
}

int peak_memory_of_parallel_download() {
  const Pattern pattern;
  TempFolder folder;
  PatternServer server(pattern, kLargeSize, 0);
  // "5" resets the peak so that only this download counts.
  std::ofstream("/proc/self/clear_refs") << "5";
  // The temporary stream above is closed at the end of its statement, so the reset is written
  // before this reading. The value is printed but not subtracted from the peak.
  const uint64_t before = peak_rss_kib();
  const double seconds = timed_install(folder.path(), server.url(), pattern, kLargeSize, true);
  if (seconds < 0) return 1;
  const uint64_t peak = peak_rss_kib();
  std::printf("  512 MiB in %u ranges: %.2f s (%.0f MB/s), %.1f MiB resident before\n", turbo_downloads::parallel_parts(),
              seconds, kLargeSize / seconds / 1e6, before / 1024.0);
  // The peak covers the whole process, including the server's threads.
  bench::judge("peak resident memory", peak / 1024.0, bench::Goal::Below, 128, " MiB");
  return 0;
}

const bench::Register parallel("downloads: parallel ranges vs one connection, 4 MB/s per connection",
                               parallel_against_single);
const bench::Register single("downloads: one stream vs curl, unlimited loopback", single_stream_against_curl);
const bench::Register memory("downloads: peak memory of a 512 MiB parallel download", peak_memory_of_parallel_download);

}  // namespace
}  // namespace tessary
