/*
 * Downloads and parses archive metadata documents and keeps the parsed items in memory by address.
 * A lookup tries the stored entries, then a fetch already running for that address, and only then
 * starts its own, whose outcome reaches waiting callers through a shared record. One mutex guards
 * both maps and is released while the fetch runs, so a slow download does not hold up lookups of
 * other addresses. Expired entries are swept during lookups, not by a timer.
 */
#include "features/required_files/archive_metadata.h"

#include <algorithm>

#include "services/app_context.h"
#include "support/http_client.h"
#include "support/log.h"

namespace tessary::required_files {

namespace {

std::shared_ptr<spdlog::logger> metadata_logger() { return log::target("tessary::required_files::archive_metadata"); }

// The document arrives in seconds; two minutes leaves room for a slow link.
constexpr std::chrono::milliseconds kConnectTimeout{15000};
constexpr std::chrono::milliseconds kTotalTimeout{120000};

}  // namespace

MetadataResult fetch_archive_metadata(const std::string& url) {
  metadata_logger()->debug("Cache miss - Fetching from network: {}", url);
  http::Request request;
  request.url = url;
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = kTotalTimeout;
  auto fetched = http::fetch_all(request);
  if (!fetched) return std::unexpected(Error::message(fetched.error().text()));
  const std::string text = http::decode_text(fetched->first, fetched->second);
  auto parsed = parse_metadata_response(text);
  if (!parsed) return std::unexpected(Error::message(parsed.error()));
  return std::move(parsed->files);
}

ArchiveMetadataCache::ArchiveMetadataCache(Fetch fetch, Clock clock, size_t capacity, std::chrono::seconds time_to_live)
    : fetch_(std::move(fetch)), clock_(std::move(clock)), capacity_(capacity), time_to_live_(time_to_live) {}

MetadataResult ArchiveMetadataCache::get(const std::string& url) {
  std::unique_lock lock(mutex_);
  drop_expired(clock_());
  if (auto found = entries_.find(url); found != entries_.end()) return found->second.items;

  if (auto running = in_flight_.find(url); running != in_flight_.end()) {
    std::shared_ptr<InFlight> shared = running->second;
    // The local shared_ptr keeps the record alive after the fetching caller erases it from the
    // map. All addresses share one condition variable, so the predicate also filters wake-ups
    // meant for others.
    fetched_.wait(lock, [&] { return shared->done; });
    return shared->result;
  }

  auto own = std::make_shared<InFlight>();
  // Registered before the lock is released, so a second caller for this address finds the record
  // and waits.
  in_flight_.emplace(url, own);
  lock.unlock();
  MetadataResult result = fetch_(url);
  lock.lock();

  if (result) {
    // Time has passed during the fetch, so expired entries are dropped again before a live one has
    // to be evicted.
    drop_expired(clock_());
    make_room();
    entries_.insert_or_assign(url, Entry{*result, clock_()});
  }
  own->done = true;
  own->result = result;
  in_flight_.erase(url);
  fetched_.notify_all();
  return result;
}

size_t ArchiveMetadataCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ArchiveMetadataCache::drop_expired(std::chrono::steady_clock::time_point now) {
  // The age limit is exclusive: at 600 seconds, an entry is still served at 599 and gone at 600.
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.stored >= time_to_live_; });
}

void ArchiveMetadataCache::make_room() {
  // Leaves a place for the coming insert: 1000 entries at capacity 1000 become 999. The emptiness
  // test ends the loop at capacity 0.
  while (!entries_.empty() && entries_.size() >= capacity_) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.stored < b.second.stored; });
    entries_.erase(oldest);
  }
}

std::shared_ptr<ArchiveMetadataCache> shared_archive_metadata_cache(AppContext& app) {
  if (auto existing = app.state<ArchiveMetadataCache>()) return existing;
  // Only the first of racing registrations is kept; everyone then reads that one.
  app.manage(std::make_shared<ArchiveMetadataCache>());
  return app.state<ArchiveMetadataCache>();
}

MetadataResult cached_archive_metadata(ArchiveMetadataCache& cache, const std::string& url) {
  if (url.empty()) return MetadataItems{};
  auto result = cache.get(url);
  if (!result) return std::unexpected(Error::message("Something went wrong: " + result.error().text()));
  return result;
}

}  // namespace tessary::required_files
