/*
 * Keeps CRC32 and MD5 digests of files, keyed by path and modification time in whole seconds, so
 * that an unchanged file need not be read again. The functions that take a file stamp it first and
 * then go through one helper, which looks up under the read lock, computes with no lock held and
 * stores under the write lock. Entries stored in this run carry the full stamp; those decoded from
 * bytes have none and are judged by the time the cache was created. The encoded form is the CRC32
 * map followed by the MD5 map, with nothing between them, so writer and reader must keep the same
 * order.
 */
#include "services/hash_cache.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include "support/atomic_file.h"
#include "support/card_path.h"
#include "support/log.h"
#include "support/read_file.h"

namespace tessary {

namespace {

using std::chrono::system_clock;

// Decoders reserve no more than this up front, whatever a count claims.
constexpr uint64_t kCrcReserveLimit = 21'845;
constexpr uint64_t kMd5ReserveLimit = 16'384;

// Card file systems keep modification times in steps of up to two seconds
// (FAT), so a file changed less than that before it was read could be
// rewritten with the same stamp.
constexpr std::chrono::seconds kStampResolution{2};

// Widened before the multiplication, so the product is made in 64 bits. Times before 1970 come out
// negative: -1 s and 999,999,999 ns give -1.
int64_t nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

system_clock::time_point time_of(int64_t ns) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(ns)));
}

// Runs of "/" folded into one, which is what component-wise equality of
// paths ignores on this platform.
std::string folded(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    // "//a///b/" becomes "/a/b/": a trailing separator stays and still makes a different key.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

// Seven bits per byte, lowest group first, with the high bit set on each byte but the last: 300
// becomes 0xAC 0x02, and 0 is a single zero byte.
void put_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value) | 0x80);
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

// The length counts bytes, not characters; Reader::text relies on that.
void put_text(std::vector<uint8_t>& out, std::string_view text) {
  put_varint(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Reads the encoded bytes from front to back without owning them, so they must outlive the reader.
// A method that returns nothing may already have moved at_ past part of the bad value, so reading
// cannot go on after a failure. at_ never passes the end of the bytes.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // At most `max_bytes` bytes; the last allowed byte may not exceed `last_max`.
  std::optional<uint64_t> varint(size_t max_bytes, uint8_t last_max) {
    uint64_t value = 0;
    for (size_t n = 0; n < max_bytes; ++n) {
      if (at_ == bytes_.size()) return std::nullopt;
      const uint8_t b = bytes_[at_++];
      // With the limits used below, this also refuses a last byte whose high bit announces yet
      // another one.
      if (n + 1 == max_bytes && b > last_max) return std::nullopt;
      // The cast comes before the shift, which reaches 63 for the tenth byte and would not fit an
      // int.
      value |= static_cast<uint64_t>(b & 0x7F) << (7 * n);
      if ((b & 0x80) == 0) return value;
    }
    return std::nullopt;
  }
  // Nine bytes carry 63 bits, so the tenth may add only one: its largest value is 1.
  std::optional<uint64_t> u64() { return varint(10, 1); }
  std::optional<uint32_t> u32() {
    // Four bytes carry 28 bits and the fifth at most four more (15), so the cast below loses
    // nothing.
    auto value = varint(5, 15);
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(*value);
  }

  std::optional<std::string> text() {
    auto length = u64();
    // Compared with what is left rather than by adding to at_, as a huge claimed length could wrap
    // the sum. It also keeps the allocation below within the size of the input.
    if (!length || *length > bytes_.size() - at_) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(bytes_.data() + at_), static_cast<size_t>(*length));
    at_ += static_cast<size_t>(*length);
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
  }

  std::optional<HashKey> key() {
    auto path = text();
    if (!path) return std::nullopt;
    auto mtime = u64();
    if (!mtime) return std::nullopt;
    // The constructor folds the path again, so keys from the file match lookups even if they were
    // written with repeated separators.
    return HashKey(std::string_view(*path), *mtime);
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

Error malformed() { return Error::message("malformed hash cache data"); }

// Reads a count and then that many keys, each followed by its value. On false the map may hold the
// entries read so far, so the caller has to drop the whole cache.
template <class Map, class ReadValue>
bool read_map(Reader& reader, Map& map, uint64_t reserve_limit, ReadValue read_value) {
  auto count = reader.u64();
  if (!count) return false;
  // A false count therefore cannot force a huge allocation; the loop fails once the bytes run out.
  map.reserve(static_cast<size_t>(std::min(*count, reserve_limit)));
  for (uint64_t i = 0; i < *count; ++i) {
    auto key = reader.key();
    if (!key) return false;
    auto value = read_value();
    if (!value) return false;
    // Of two entries with the same key the later one wins.
    map.insert_or_assign(std::move(*key), std::move(*value));
  }
  return true;
}

// Entries whose path cannot be written are left out and counted.
template <class Map, class PutValue>
size_t write_map(std::vector<uint8_t>& out, const Map& map, PutValue put_value) {
  // Counted in a pass of its own because the count stands before the entries. Both passes must use
  // the same test, or the reader would lose its place.
  size_t writable = 0;
  for (const auto& entry : map) writable += is_valid_utf8(entry.first.path()) ? 1 : 0;
  put_varint(out, writable);
  for (const auto& [key, cached] : map) {
    if (!is_valid_utf8(key.path())) continue;
    put_text(out, key.path());
    put_varint(out, key.mtime());
    // Only the value goes out, not the stamp, which is why find has a separate rule for entries
    // without one.
    put_value(cached.value);
  }
  return map.size() - writable;
}

// Looks up with `find` under the read lock; on a miss computes with no lock
// held, so lookups of other files go on, and stores under the write lock.
template <class T, class Find, class Store, class Compute>
std::expected<T, Error> through_cache(const std::shared_ptr<SharedHashCache>& cache, const Find& find,
                                      const Store& store, const Compute& compute) {
  // Without a cache every call computes.
  if (!cache) return compute();
  system_clock::time_point hashed_from;
  {
    auto guard = cache->read();
    if (std::optional<T> hit = find(*guard)) return std::move(*hit);
    // Taken before the computation, so a write to the file while it is being read counts as too
    // recent when the digest is stored.
    hashed_from = guard->now();
  }
  // Two threads that miss on the same file both compute; the later store replaces the earlier one.
  std::expected<T, Error> value = compute();
  // Errors are not remembered, so the next call tries again.
  if (value) {
    auto guard = cache->write();
    store(*guard, *value, hashed_from);
  }
  return value;
}

}  // namespace

FileStamp FileStamp::of(const struct stat& info) {
  return FileStamp{static_cast<uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

int64_t FileStamp::mtime_secs() const {
  // Division rounds toward zero, but the seconds must round down: -1.5 s gives -1 here and is
  // corrected to -2, while exactly -1 s stays -1.
  const int64_t seconds = mtime_ns / 1'000'000'000;
  return mtime_ns < 0 && mtime_ns % 1'000'000'000 != 0 ? seconds - 1 : seconds;
}

std::expected<FileStamp, Error> file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so a link is stamped by the file it leads to.
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(Error::io(errno));
  // Refusing times before 1970 here lets the callers cast the seconds to an unsigned number
  // without wrapping.
  if (info.st_mtim.tv_sec < 0) return std::unexpected(Error::message("second time provided was later than self"));
  return FileStamp::of(info);
}

// Folding here is what allows find to fold only the path it is asked for.
HashKey::HashKey(std::string_view path, uint64_t mtime) : path_(folded(path)), mtime_(mtime) {}

// Works on a view so that a lookup need not build a HashKey. The path in the view must be folded
// already, or it hashes differently from the stored key.
size_t HashKeyHash::operator()(const HashKeyView& key) const noexcept {
  const size_t path_hash = std::hash<std::string_view>{}(key.path);
  return path_hash ^ (std::hash<uint64_t>{}(key.mtime) + 0x9e3779b97f4a7c15ULL + (path_hash << 6) + (path_hash >> 2));
}

// clock_ has to be declared before created_: members are initialised in the order of declaration,
// and the parameter is already moved from when created_ is set.
HashCache::HashCache(Clock clock) : clock_(std::move(clock)), created_(clock_()) {}

// Tells whether the file is too fresh for its stamp to prove anything. For hashing begun at second
// 10 the limit is 8: times of 7 are settled, while 8, 9 or a time in the future are not. One of
// the two times is enough, since the change time also moves when the modification time is set
// back.
bool HashCache::may_change_unseen(const FileStamp& stamp, system_clock::time_point hashed_from) const {
  const auto settled_before = hashed_from - kStampResolution;
  return time_of(stamp.mtime_ns) >= settled_before || time_of(stamp.ctime_ns) >= settled_before;
}

template <class T, class Map>
std::optional<T> HashCache::find(const Map& map, std::string_view path, const FileStamp& stamp) const {
  const bool needs_folding = path.find("//") != std::string_view::npos;
  // Must live as long as `key`, which may point into it.
  const std::string folded_path = needs_folding ? folded(path) : std::string();
  const HashKeyView key{needs_folding ? std::string_view(folded_path) : path,
                        static_cast<uint64_t>(stamp.mtime_secs())};
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  const auto& cached = found->second;
  if (cached.stamp) {
    // The key holds whole seconds only; the full stamp also tells apart versions that differ in
    // size or within the same second.
    if (*cached.stamp != stamp) return std::nullopt;
  } else if (time_of(stamp.ctime_ns) >= created_) {
    // Read from the file, and the file changed during this run.
    return std::nullopt;
  }
  return cached.value;
}

std::optional<uint32_t> HashCache::find_crc32(std::string_view path, const FileStamp& stamp) const {
  return find<uint32_t>(crc32_cache, path, stamp);
}

std::optional<std::string> HashCache::find_md5(std::string_view path, const FileStamp& stamp) const {
  return find<std::string>(md5_cache, path, stamp);
}

void HashCache::store_crc32(std::string_view path, const FileStamp& stamp, uint32_t crc,
                            system_clock::time_point hashed_from) {
  // Leaving a digest out costs another computation later, whereas keeping it could give the old
  // digest for new contents under the same stamp.
  if (may_change_unseen(stamp, hashed_from)) return;
  crc32_cache.insert_or_assign(HashKey(path, static_cast<uint64_t>(stamp.mtime_secs())), CachedDigest<uint32_t>(crc, stamp));
}

void HashCache::store_md5(std::string_view path, const FileStamp& stamp, std::string md5,
                          system_clock::time_point hashed_from) {
  if (may_change_unseen(stamp, hashed_from)) return;
  md5_cache.insert_or_assign(HashKey(path, static_cast<uint64_t>(stamp.mtime_secs())),
                             CachedDigest<std::string>(std::move(md5), stamp));
}

EncodedHashCache encode_hash_cache(const HashCache& cache) {
  EncodedHashCache encoded;
  // left_out adds up both maps, so a path that cannot be written counts twice when it has both
  // digests.
  encoded.left_out += write_map(encoded.bytes, cache.crc32_cache, [&](uint32_t crc) { put_varint(encoded.bytes, crc); });
  encoded.left_out +=
      write_map(encoded.bytes, cache.md5_cache, [&](const std::string& md5) { put_text(encoded.bytes, md5); });
  return encoded;
}

// Empty input is malformed; a cache without entries is two zero bytes, one count for each map.
// Bytes after the second map are ignored.
std::expected<HashCache, Error> decode_hash_cache(std::span<const uint8_t> bytes) {
  Reader reader(bytes);
  // Sets created_ to the time of loading, so a decoded entry is refused for a file whose change
  // time is at or after this moment.
  HashCache cache;
  if (!read_map(reader, cache.crc32_cache, kCrcReserveLimit, [&] { return reader.u32(); })) {
    return std::unexpected(malformed());
  }
  if (!read_map(reader, cache.md5_cache, kMd5ReserveLimit, [&] { return reader.text(); })) {
    return std::unexpected(malformed());
  }
  return cache;
}

// A missing, unreadable or malformed file gives an empty cache and no error: the digests are then
// simply computed anew.
HashCache load_hash_cache(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return {};
  auto cache = decode_hash_cache(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!cache) return {};
  return std::move(*cache);
}

std::expected<void, Error> save_hash_cache(const std::filesystem::path& file, const HashCache& cache) {
  // The maps are walked without taking a lock, so a caller that shares the cache must hold its
  // guard during the call.
  const EncodedHashCache encoded = encode_hash_cache(cache);
  if (encoded.left_out > 0) {
    log::target("tessary")->warn("Left {} entries out of {}: their paths are not valid UTF-8", encoded.left_out,
                                 file.filename().string());
  }
  std::error_code ec;
  // A folder that exists already is no error, and a bare file name has no parent to make.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(Error::io(ec));
  return write_file_atomically(file, encoded.bytes);
}

std::expected<uint64_t, Error> get_mtime_secs(const std::filesystem::path& path) {
  auto stamp = TRY(file_stamp(path));
  return static_cast<uint64_t>(stamp.mtime_secs());
}

std::expected<std::string, Error> md5_for_file(const std::filesystem::path& path,
                                               const std::shared_ptr<SharedHashCache>& cache) {
  // Stamped before the file is read: if it changes in between, the digest is filed under the old
  // stamp, which the changed file no longer matches.
  auto stamp = TRY(file_stamp(path));
  const std::string_view key = path.native();
  return through_cache<std::string>(
      cache, [&](const HashCache& entries) { return entries.find_md5(key, stamp); },
      [&](HashCache& entries, const std::string& md5, system_clock::time_point from) {
        entries.store_md5(key, stamp, md5, from);
      },
      [&] { return digest::md5_file_hex(path); });
}

std::expected<uint32_t, Error> crc32_for_file(const std::filesystem::path& path,
                                              const std::shared_ptr<SharedHashCache>& cache) {
  auto stamp = TRY(file_stamp(path));
  return crc32_for_file(path, stamp, cache);
}

// For callers that have a stamp already. It must come from this path and from before the call, as
// the digest is filed under it unchecked.
std::expected<uint32_t, Error> crc32_for_file(const std::filesystem::path& path, const FileStamp& stamp,
                                              const std::shared_ptr<SharedHashCache>& cache) {
  const std::string_view key = path.native();
  return through_cache<uint32_t>(
      cache, [&](const HashCache& entries) { return entries.find_crc32(key, stamp); },
      [&](HashCache& entries, uint32_t crc, system_clock::time_point from) { entries.store_crc32(key, stamp, crc, from); },
      [&] { return digest::crc32_file(path); });
}

std::expected<digest::Md5AndCrc32, Error> md5_and_crc32_for_file(const std::filesystem::path& path,
                                                                 const std::shared_ptr<SharedHashCache>& cache) {
  auto stamp = TRY(file_stamp(path));
  const std::string_view key = path.native();
  return through_cache<digest::Md5AndCrc32>(
      cache,
      [&](const HashCache& entries) -> std::optional<digest::Md5AndCrc32> {
        auto md5 = entries.find_md5(key, stamp);
        auto crc = entries.find_crc32(key, stamp);
        // One digest alone is not enough: both are then computed together and both entries stored
        // anew.
        if (!md5 || !crc) return std::nullopt;
        return digest::Md5AndCrc32{std::move(*md5), *crc};
      },
      [&](HashCache& entries, const digest::Md5AndCrc32& both, system_clock::time_point from) {
        entries.store_md5(key, stamp, both.md5, from);
        entries.store_crc32(key, stamp, both.crc32, from);
      },
      [&] { return digest::md5_hex_and_crc32_file(path); });
}

// The stamp comes from `file` but the entry is filed under `key_path`, so the result of `compute`
// may depend on that file only, or other changes go unnoticed. `key_path` must also be distinct
// for each kind of digest: with the file's own path it would share the entry of md5_for_file.
std::expected<std::string, Error> cached_md5_of(const std::filesystem::path& file, std::string_view key_path,
                                                const std::shared_ptr<SharedHashCache>& cache,
                                                const std::function<std::expected<std::string, Error>()>& compute) {
  auto stamp = TRY(file_stamp(file));
  return through_cache<std::string>(
      cache, [&](const HashCache& entries) { return entries.find_md5(key_path, stamp); },
      [&](HashCache& entries, const std::string& md5, system_clock::time_point from) {
        entries.store_md5(key_path, stamp, md5, from);
      },
      compute);
}

}  // namespace tessary
