#include "services/file_cache.h"

#include <fmt/core.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "support/atomic_file.h"
#include "support/card_path.h"
#include "support/file_status.h"
#include "support/log.h"
#include "support/siphash.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kSmallestCachedFile = 1000;

std::expected<std::ifstream, Error> open_for_reading(const fs::path& path) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return std::unexpected(Error::io(errno != 0 ? errno : EIO));
  return file;
}

// Copies beside the target and renames, so that a copy cut short never sits
// under the name that later reads take for a complete copy.
bool copy_into_place(const fs::path& source, const fs::path& target) {
  return copy_file_atomically(source, target).has_value();
}

}  // namespace

std::string file_cache_name(const fs::path& file, fs::file_time_type modified, std::uintmax_t size) {
  SipHasher13 hasher;
  // Each component with its length, so that moving a separator changes the name.
  for (const fs::path& part : file) {
    if (part.empty() || part == ".") continue;
    const std::string& bytes = part.native();
    hasher.write(bytes);
    hasher.write_u64(bytes.size());
  }
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch());
  hasher.write_u64(static_cast<uint64_t>(nanoseconds.count()));
  // A file rewritten within the clock's resolution usually changes its size.
  hasher.write_u64(size);
  return fmt::format("{}.bin", hasher.finish());
}

std::expected<std::ifstream, Error> open_through_file_cache(const fs::path& file, const fs::path& app_cache_dir) {
  auto source = open_for_reading(file);
  if (!source) return source;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return std::unexpected(Error::io(error));
  const fs::file_time_type modified = fs::last_write_time(file, error);
  if (error) return std::unexpected(Error::io(error));

  const fs::path cache_dir = app_cache_dir / "file_caches";
  if (size < kSmallestCachedFile) return source;

  const fs::path copy = cache_dir / file_cache_name(file, modified, size);
  const auto logger = log::target("tessary::file_cache");
  if (!exists(copy, Links::Follow)) {
    logger->trace("Writing to Cache");
    if (!exists(cache_dir, Links::Follow)) {
      // One level only: the application cache folder itself is not made here.
      fs::create_directory(cache_dir, error);
      if (error) {
        fmt::print("Error creating {} as file cache {}\n", plain_path(cache_dir), Error::io(error).text());
        std::fflush(stdout);
        return source;
      }
    }
    if (!copy_into_place(file, copy)) return source;
  }

  source->close();
  auto cached = open_for_reading(copy);
  if (cached) logger->trace("Returning cached file {}", quoted_path(copy));
  return cached;
}

}  // namespace tessary
