#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "features/required_files/records.h"
#include "support/error.h"

namespace tessary {
class AppContext;
}

namespace tessary::required_files {

using MetadataItems = std::vector<RawMetadataItem>;
using MetadataResult = std::expected<MetadataItems, Error>;

// One download and parse of the archive site's metadata document, without
// the cache. The status code is not looked at: any body that is the document
// counts. Bounded in time, so a silent server cannot hold a command forever.
MetadataResult fetch_archive_metadata(const std::string& url);

// Metadata documents by address, each kept for a time after it was stored.
// Concurrent misses of one address share one fetch; failures are not kept.
class ArchiveMetadataCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Fetch = std::function<MetadataResult(const std::string& url)>;

  static constexpr size_t kCapacity = 1000;
  static constexpr std::chrono::seconds kTimeToLive{600};

  explicit ArchiveMetadataCache(Fetch fetch = fetch_archive_metadata, Clock clock = std::chrono::steady_clock::now,
                                size_t capacity = kCapacity, std::chrono::seconds time_to_live = kTimeToLive);

  // The items stored for `url`, else the outcome of a fetch: this caller's
  // own, or the one another caller already has running for the same address.
  MetadataResult get(const std::string& url);

  size_t size() const;

 private:
  struct Entry {
    MetadataItems items;
    std::chrono::steady_clock::time_point stored;
  };
  struct InFlight {
    bool done = false;
    MetadataResult result = MetadataItems{};
  };

  void drop_expired(std::chrono::steady_clock::time_point now);
  void make_room();

  Fetch fetch_;
  Clock clock_;
  size_t capacity_;
  std::chrono::seconds time_to_live_;

  mutable std::mutex mutex_;
  std::condition_variable fetched_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, std::shared_ptr<InFlight>> in_flight_;
};

// The cache shared by every command of the process, registered with the
// application on first use.
std::shared_ptr<ArchiveMetadataCache> shared_archive_metadata_cache(AppContext& app);

// The items of the metadata at `url`: none for an empty address (no archive
// is consulted), else through the cache. A failure reads
// "Something went wrong: " and the fetch's own message.
MetadataResult cached_archive_metadata(ArchiveMetadataCache& cache, const std::string& url);

}  // namespace tessary::required_files
