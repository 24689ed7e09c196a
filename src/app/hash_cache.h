#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/error.h"
#include "support/rw_lock.h"

namespace tessary {

// A file's path as the caller gave it (not made canonical) and its
// modification time in whole Unix seconds. Paths compare component by
// component, so "a//b" and "a/b" are the same key.
struct HashKey {
  std::filesystem::path path;
  uint64_t mtime = 0;

  friend bool operator==(const HashKey& a, const HashKey& b) { return a.mtime == b.mtime && a.path == b.path; }
};

struct HashKeyHash {
  size_t operator()(const HashKey& key) const noexcept;
};

// Every digest computed, keyed by path and modification time. It only grows:
// entries for old times or vanished files stay for good.
class HashCache {
 public:
  std::unordered_map<HashKey, uint32_t, HashKeyHash> crc32_cache;
  std::unordered_map<HashKey, std::string, HashKeyHash> md5_cache;  // 32 lower-case hex characters
};

using SharedHashCache = RwValue<HashCache>;

// The bytes of "hash_cache.bin". Fails as a whole when a path is not valid UTF-8.
std::expected<std::vector<uint8_t>, Error> encode_hash_cache(const HashCache& cache);
// Bytes after the MD5 map are ignored; any malformed element rejects the whole file.
std::expected<HashCache, Error> decode_hash_cache(std::span<const uint8_t> bytes);

// An unreadable or undecodable file gives an empty cache, silently.
HashCache load_hash_cache(const std::filesystem::path& file);
// Creates the folder and replaces the file through a temporary file beside
// it, so a failed write leaves the old file whole. Callers hold the read lock.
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
// The same, for a caller that has just read the file's modification time
// in whole seconds: the file's metadata is not read again.
std::expected<uint32_t, Error> crc32_for_file(const std::filesystem::path& path, uint64_t mtime_secs,
                                              const std::shared_ptr<SharedHashCache>& cache);

}  // namespace tessary
