/*
 * Keeps CRC-32 and MD5 digests of files under their path and modification time, so that unchanged
 * files need not be read again. A lookup takes the file's time, tries the map under a read lock,
 * and on a miss computes the digest unlocked and stores it under a write lock. The cache is saved
 * as one byte string, the CRC map followed by the MD5 map, with variable-length integers and
 * length-prefixed text. Encoder and Reader must agree on that order, as the data carries no tags.
 */
#include "app/hash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "support/digest.h"
#include "support/json_output.h"

namespace tessary {

namespace {

// Decoders reserve no more than this up front, whatever a count claims.
constexpr uint64_t kCrcReserveLimit = 21'845;
constexpr uint64_t kMd5ReserveLimit = 16'384;

// Writes seven bits per byte, lowest first, with the top bit set on all but the last byte. 300
// becomes 0xAC 0x02: the low seven bits are 0x2C, plus 0x80 for "more follows", and 300 >> 7 is 2.
// Zero takes one byte.
void put_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value) | 0x80);
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

void put_text(std::vector<uint8_t>& out, std::string_view text) {
  put_varint(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Reads the encoding back from a view, so the bytes must outlive it. A failed read may leave the
// position partway through a value; callers give up on the whole input then.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // At most `max_bytes` bytes; the last allowed byte may not exceed `last_max`.
  std::optional<uint64_t> varint(size_t max_bytes, uint8_t last_max) {
    uint64_t value = 0;
    for (size_t n = 0; n < max_bytes; ++n) {
      if (at_ == bytes_.size()) return std::nullopt;
      const uint8_t b = bytes_[at_++];
      // Rejects values too wide for the target as well as a last byte that announces another one,
      // since its top bit would put it above last_max.
      if (n + 1 == max_bytes && b > last_max) return std::nullopt;
      value |= static_cast<uint64_t>(b & 0x7F) << (7 * n);
      if ((b & 0x80) == 0) return value;
    }
    return std::nullopt;
  }
  // Nine bytes hold 63 bits, which leaves one bit for the tenth, hence a maximum of 1. For u32,
  // four bytes hold 28 bits and the fifth may add four, hence 15.
  std::optional<uint64_t> u64() { return varint(10, 1); }
  std::optional<uint32_t> u32() {
    auto value = varint(5, 15);
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(*value);
  }

  std::optional<std::string> text() {
    auto length = u64();
    // Compares with what is left instead of adding to at_, which a huge length could overflow.
    if (!length || *length > bytes_.size() - at_) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(bytes_.data() + at_), static_cast<size_t>(*length));
    at_ += static_cast<size_t>(*length);
    if (!json::is_valid_utf8(out)) return std::nullopt;
    return out;
  }

  std::optional<HashKey> key() {
    auto path = text();
    if (!path) return std::nullopt;
    auto mtime = u64();
    if (!mtime) return std::nullopt;
    return HashKey{std::filesystem::path(std::move(*path)), *mtime};
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

Error malformed() { return Error::message("malformed hash cache data"); }

// Reads a count and then that many entries of path, time and value. On false the map may be partly
// filled, and decode_hash_cache discards it.
template <class Map, class ReadValue>
bool read_map(Reader& reader, Map& map, uint64_t reserve_limit, ReadValue read_value) {
  auto count = reader.u64();
  if (!count) return false;
  // Only the first allocation is capped; a map with more entries grows as they are read. A false
  // count therefore fails at the end of the data instead of claiming memory up front.
  map.reserve(static_cast<size_t>(std::min(*count, reserve_limit)));
  for (uint64_t i = 0; i < *count; ++i) {
    auto key = reader.key();
    if (!key) return false;
    auto value = read_value();
    if (!value) return false;
    // If a key occurs twice, the later entry wins.
    map.insert_or_assign(std::move(*key), std::move(*value));
  }
  return true;
}

// Mirror of read_map. Entries come out in the map's own iteration order, so equal caches need not
// give equal bytes.
template <class Map, class PutValue>
bool write_map(std::vector<uint8_t>& out, const Map& map, PutValue put_value) {
  put_varint(out, map.size());
  for (const auto& [key, value] : map) {
    const std::string& path = key.path.native();
    // One such path fails the whole encoding, since Reader::text would refuse it on loading.
    if (!json::is_valid_utf8(path)) return false;
    put_text(out, path);
    put_varint(out, key.mtime);
    put_value(value);
  }
  return true;
}

// Repeats until everything is written, because write may take only part of the bytes; a call
// interrupted by a signal is tried again.
std::expected<void, Error> write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    bytes = bytes.subspan(static_cast<size_t>(wrote));
  }
  return {};
}

// Shared lookup for both digests; the member pointer chooses the map and compute does the reading.
// Without a cache it just computes. Two threads that miss the same file may both compute it, and
// the later store replaces the earlier one.
template <class Map, class Compute>
auto cached_digest(const std::filesystem::path& path, uint64_t mtime, const std::shared_ptr<SharedHashCache>& cache,
                   Map HashCache::*map, Compute compute) -> decltype(compute(path)) {
  HashKey key{path, mtime};
  if (cache) {
    auto guard = cache->read();
    const Map& entries = (*guard).*map;
    if (auto found = entries.find(key); found != entries.end()) return found->second;
  }
  // No lock is held while the file is read, so lookups of other files go on.
  auto value = compute(path);
  // Failures are not stored, so the next call tries the file again.
  if (!value) return value;
  if (cache) {
    auto guard = cache->write();
    ((*guard).*map).insert_or_assign(std::move(key), *value);
  }
  return value;
}

}  // namespace

// Keys that compare equal must hash alike, or lookups would miss them.
size_t HashKeyHash::operator()(const HashKey& key) const noexcept {
  // FNV-1a over the path with runs of separators folded into one, which on
  // this platform is exactly what component-wise equality ignores.
  uint64_t hash = 0xcbf29ce484222325ULL;
  const auto mix = [&](uint8_t b) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  };
  bool after_separator = false;
  for (char c : key.path.native()) {
    const bool separator = c == std::filesystem::path::preferred_separator;
    // "/a//b" therefore mixes the same bytes as "/a/b".
    if (separator && after_separator) continue;
    after_separator = separator;
    mix(static_cast<uint8_t>(c));
  }
  // Adds all eight bytes of the time, lowest first, so one path at two times normally gets two
  // hashes.
  for (int shift = 0; shift < 64; shift += 8) mix(static_cast<uint8_t>(key.mtime >> shift));
  return static_cast<size_t>(hash);
}

// An empty cache encodes to two zero bytes, one count for each map.
std::expected<std::vector<uint8_t>, Error> encode_hash_cache(const HashCache& cache) {
  std::vector<uint8_t> out;
  const auto not_utf8 = [] { return std::unexpected(Error::message("path is not valid UTF-8")); };
  if (!write_map(out, cache.crc32_cache, [&](uint32_t crc) { put_varint(out, crc); })) return not_utf8();
  if (!write_map(out, cache.md5_cache, [&](const std::string& md5) { put_text(out, md5); })) return not_utf8();
  return out;
}

// All or nothing: an error in either map drops both. Empty input is an error too, as the first
// count is missing.
std::expected<HashCache, Error> decode_hash_cache(std::span<const uint8_t> bytes) {
  Reader reader(bytes);
  HashCache cache;
  if (!read_map(reader, cache.crc32_cache, kCrcReserveLimit, [&] { return reader.u32(); })) {
    return std::unexpected(malformed());
  }
  if (!read_map(reader, cache.md5_cache, kMd5ReserveLimit, [&] { return reader.text(); })) {
    return std::unexpected(malformed());
  }
  return cache;
}

// A file that is missing, unreadable or malformed gives an empty cache, which costs recomputed
// digests but never stops the caller.
HashCache load_hash_cache(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  auto cache = decode_hash_cache(bytes);
  if (!cache) return {};
  return std::move(*cache);
}

// Writes a temporary file and renames it over the target, so a reader finds either the old cache
// or the complete new one.
std::expected<void, Error> save_hash_cache(const std::filesystem::path& file, const HashCache& cache) {
  auto bytes = encode_hash_cache(cache);
  if (!bytes) return std::unexpected(bytes.error());

  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(Error::io(ec));

  // mkstemp overwrites the six X characters in place, which is why the string is mutable. The file
  // lies beside the target because rename cannot cross file systems.
  std::string temp = file.native() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected(Error::io(errno));
  auto written = write_all(fd, *bytes);
  // The data is flushed before the rename, so that the final name is not given to contents still
  // waiting to be written.
  if (written && ::fsync(fd) != 0) written = std::unexpected(Error::io(errno));
  // Closes the descriptor even after a failed write, and keeps the first error.
  if (::close(fd) != 0 && written) written = std::unexpected(Error::io(errno));
  if (written && ::rename(temp.c_str(), file.c_str()) != 0) written = std::unexpected(Error::io(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

// Whole seconds, with any fraction dropped. Times before 1970 are an error, as the key's time is
// unsigned.
std::expected<uint64_t, Error> get_mtime_secs(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(Error::io(errno));
  if (info.st_mtim.tv_sec < 0) return std::unexpected(Error::message("second time provided was later than self"));
  return static_cast<uint64_t>(info.st_mtim.tv_sec);
}

// The time is taken before the contents are read, so a digest is filed under the time the file had
// beforehand. A file that cannot be examined fails here, even if a digest for it is cached.
std::expected<std::string, Error> md5_for_file(const std::filesystem::path& path,
                                               const std::shared_ptr<SharedHashCache>& cache) {
  auto mtime = get_mtime_secs(path);
  if (!mtime) return std::unexpected(mtime.error());
  return cached_digest(path, *mtime, cache, &HashCache::md5_cache, digest::md5_file_hex);
}

std::expected<uint32_t, Error> crc32_for_file(const std::filesystem::path& path,
                                              const std::shared_ptr<SharedHashCache>& cache) {
  auto mtime = get_mtime_secs(path);
  if (!mtime) return std::unexpected(mtime.error());
  return crc32_for_file(path, *mtime, cache);
}

// For callers that already have the time, which saves a second stat. It must be this file's time
// in seconds, as get_mtime_secs gives it, or the digest is stored under the wrong key.
std::expected<uint32_t, Error> crc32_for_file(const std::filesystem::path& path, uint64_t mtime_secs,
                                              const std::shared_ptr<SharedHashCache>& cache) {
  return cached_digest(path, mtime_secs, cache, &HashCache::crc32_cache, digest::crc32_file);
}

}  // namespace tessary
