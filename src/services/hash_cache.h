#pragma once

#include <sys/stat.h>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/digest.h"
#include "support/error.h"
#include "support/rw_lock.h"

namespace tessary {

// What a file looked like when its digest was taken: a digest is served
// only for a file that still looks the same.
struct FileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;  // since the Unix epoch
  int64_t ctime_ns = 0;

  static FileStamp of(const struct stat& info);
  // Whole seconds, rounded down.
  int64_t mtime_secs() const;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of a file, links followed; a modification time before the
// epoch is an error, as in get_mtime_secs.
std::expected<FileStamp, Error> file_stamp(const std::filesystem::path& path);

// A file's path as the caller gave it (not made canonical) and its
// modification time in whole Unix seconds. Paths compare component by
// component, so "a//b" and "a/b" are the same key: they are kept with runs
// of separators folded, and then compare as text.
class HashKey {
 public:
  HashKey(std::string_view path, uint64_t mtime);
  HashKey(const std::string& path, uint64_t mtime) : HashKey(std::string_view(path), mtime) {}
  HashKey(const char* path, uint64_t mtime) : HashKey(std::string_view(path), mtime) {}
  HashKey(const std::filesystem::path& path, uint64_t mtime) : HashKey(std::string_view(path.native()), mtime) {}

  const std::string& path() const { return path_; }
  uint64_t mtime() const { return mtime_; }

  friend bool operator==(const HashKey&, const HashKey&) = default;

 private:
  std::string path_;
  uint64_t mtime_;
};

// A key to look up without building a HashKey: the path already folded.
struct HashKeyView {
  std::string_view path;
  uint64_t mtime;
};

struct HashKeyHash {
  using is_transparent = void;
  size_t operator()(const HashKey& key) const noexcept { return (*this)(HashKeyView{key.path(), key.mtime()}); }
  size_t operator()(const HashKeyView& key) const noexcept;
};

struct HashKeyEqual {
  using is_transparent = void;
  bool operator()(const HashKey& a, const HashKey& b) const noexcept { return a == b; }
  bool operator()(const HashKeyView& a, const HashKey& b) const noexcept {
    return a.mtime == b.mtime() && a.path == b.path();
  }
  bool operator()(const HashKey& a, const HashKeyView& b) const noexcept { return (*this)(b, a); }
};

// A digest and the stamp of the file it was taken from; entries read from
// "hash_cache.bin" have no stamp.
template <class T>
struct CachedDigest {
  CachedDigest() = default;
  template <class U>
    requires std::constructible_from<T, U&&>
  CachedDigest(U&& digest, std::optional<FileStamp> of = std::nullopt) : value(std::forward<U>(digest)), stamp(of) {}
  T value{};
  std::optional<FileStamp> stamp;
  friend bool operator==(const CachedDigest&, const CachedDigest&) = default;
};

// Every digest computed, keyed by path and modification time. Entries for
// old times or vanished files stay for good. A digest is never served for a
// file that may have changed since it was taken: an entry of this run must
// match the file's size and nanosecond times, one from the file is trusted
// only while the file has not changed during this run, and a digest of a file
// changed so recently that a rewrite could keep its stamp is not kept at all.
class HashCache {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  HashCache() : HashCache(std::chrono::system_clock::now) {}
  explicit HashCache(Clock clock);

  std::optional<uint32_t> find_crc32(std::string_view path, const FileStamp& stamp) const;
  std::optional<std::string> find_md5(std::string_view path, const FileStamp& stamp) const;
  // `hashed_from`: when the file began to be read, after its stamp was taken.
  void store_crc32(std::string_view path, const FileStamp& stamp, uint32_t crc,
                   std::chrono::system_clock::time_point hashed_from);
  void store_md5(std::string_view path, const FileStamp& stamp, std::string md5,
                 std::chrono::system_clock::time_point hashed_from);
  std::chrono::system_clock::time_point now() const { return clock_(); }

  std::unordered_map<HashKey, CachedDigest<uint32_t>, HashKeyHash, HashKeyEqual> crc32_cache;
  std::unordered_map<HashKey, CachedDigest<std::string>, HashKeyHash, HashKeyEqual> md5_cache;  // 32 lower-case hex

 private:
  template <class T, class Map>
  std::optional<T> find(const Map& map, std::string_view path, const FileStamp& stamp) const;
  bool may_change_unseen(const FileStamp& stamp, std::chrono::system_clock::time_point hashed_from) const;

  Clock clock_;
  std::chrono::system_clock::time_point created_;
};

using SharedHashCache = RwValue<HashCache>;

struct EncodedHashCache {
  std::vector<uint8_t> bytes;
  size_t left_out = 0;  // entries whose path is not valid UTF-8
};

// The bytes of "hash_cache.bin"; an entry whose path is not valid UTF-8 is
// left out, never the rest.
EncodedHashCache encode_hash_cache(const HashCache& cache);
// Bytes after the MD5 map are ignored; any malformed element rejects the whole file.
std::expected<HashCache, Error> decode_hash_cache(std::span<const uint8_t> bytes);

// An unreadable or undecodable file gives an empty cache, silently.
HashCache load_hash_cache(const std::filesystem::path& file);
// Creates the folder and replaces the file as a whole. Callers hold the read lock.
std::expected<void, Error> save_hash_cache(const std::filesystem::path& file, const HashCache& cache);

// The file's modification time in whole seconds since the Unix epoch,
// following links; a time before the epoch is an error.
std::expected<uint64_t, Error> get_mtime_secs(const std::filesystem::path& path);

// Digests looked up under (path, modification time) with the read lock and,
// on a miss, computed with no lock held and stored with the write lock.
// Blocks the calling thread while the file is read. `cache` may be null.
std::expected<std::string, Error> md5_for_file(const std::filesystem::path& path,
                                               const std::shared_ptr<SharedHashCache>& cache);
std::expected<uint32_t, Error> crc32_for_file(const std::filesystem::path& path,
                                              const std::shared_ptr<SharedHashCache>& cache);
// The same, for a caller that has just read the file's stamp: the file's
// metadata is not read again.
std::expected<uint32_t, Error> crc32_for_file(const std::filesystem::path& path, const FileStamp& stamp,
                                              const std::shared_ptr<SharedHashCache>& cache);

// Both digests from one read of the file, each through the cache.
std::expected<digest::Md5AndCrc32, Error> md5_and_crc32_for_file(const std::filesystem::path& path,
                                                         const std::shared_ptr<SharedHashCache>& cache);

// A digest of something inside a file (a zip entry, say) that changes only
// with the file: kept under `key_path` with the file's stamp. `compute` runs
// with no lock held.
std::expected<std::string, Error> cached_md5_of(const std::filesystem::path& file, std::string_view key_path,
                                                const std::shared_ptr<SharedHashCache>& cache,
                                                const std::function<std::expected<std::string, Error>()>& compute);

}  // namespace tessary
