/*
 * Downloads one firmware file and puts it in place only when its MD5 equals the expected one. The
 * response callback checks the status, creates the temporary file and hands the announced length
 * to the progress throttle; a body block is then written, digested and counted, in that order.
 * Once the transfer has ended the digest is compared, the file committed and the hash cache entry
 * refreshed. The callbacks work on locals of the download function, so they are only good while it
 * runs.
 */
#include "features/firmware/firmware_download.h"

#include <optional>

#include "support/atomic_file.h"
#include "support/digest.h"
#include "support/http_client.h"
#include "support/log.h"

namespace tessary::firmware {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kEventSpacing = std::chrono::milliseconds(15);

auto logger() { return log::target("tessary::commands::firmware"); }

// Bytes received against the announced length; without one the fraction is
// not a number and the page shows the count alone.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(const std::function<void(const ProgressEvent&)>& sink) : sink_(sink) {}

  // The clock starts with the response, so the first event comes more than 15 ms later and not
  // with the first block.
  void start(std::optional<uint64_t> length) {
    length_ = length;
    last_event_ = Clock::now();
  }

  void add(uint64_t bytes) {
    received_ += bytes;
    if (!sink_ || Clock::now() - last_event_ <= kEventSpacing) return;
    last_event_ = Clock::now();
    ProgressEvent event;
    const uint64_t total = length_.value_or(0);
    event.finished = length_ && received_ >= total;
    // Capped at the announced length, so a longer body never shows more than the whole: 120 bytes
    // received of 100 announced are reported as 100 of 100, and finished.
    event.complete_units = length_ ? std::min(received_, total) : received_;
    event.total_units = total;
    event.progress = static_cast<float>(event.complete_units) / static_cast<float>(total);
    sink_(event);
  }

 private:
  const std::function<void(const ProgressEvent&)>& sink_;
  std::optional<uint64_t> length_;
  uint64_t received_ = 0;
  Clock::time_point last_event_;
};

// The cache itself decides whether a file this fresh may keep a digest.
void refresh_cache_entry(const FirmwareDownload& download, std::string digest,
                         std::chrono::system_clock::time_point written_from) {
  if (!download.hash_cache) return;
  // Read after the commit, so the stamp describes the file now at the target. Without a stamp the
  // cache is left alone and the download still counts as good.
  auto stamp = file_stamp(download.target);
  if (!stamp) return;
  download.hash_cache->write()->store_md5(download.target.native(), *stamp, std::move(digest), written_from);
}

}  // namespace

std::expected<bool, Error> download_and_verify(const FirmwareDownload& download) {
  // Empty until a 2xx response arrives, so a refused request creates no temporary file.
  std::optional<AtomicFile> file;
  const auto written_from = std::chrono::system_clock::now();
  std::optional<Error> write_error;
  bool accepted = false;
  digest::Md5 md5;
  ProgressThrottle progress(download.on_progress);

  http::Request request;
  request.url = download.url;
  request.connect_timeout = download.connect_timeout;
  request.stall_timeout = download.stall_timeout;
  request.on_response = [&](const http::Response& response) {
    if (response.status < 200 || response.status > 299) return false;
    auto created = AtomicFile::create(download.target);
    if (!created) {
      write_error = created.error();
      return false;
    }
    file.emplace(std::move(*created));
    accepted = true;
    progress.start(response.content_length());
    return true;
  };
  auto sent = http::send(request, [&](std::string_view block) {
    if (auto appended = file->append(block); !appended) {
      write_error = appended.error();
      return false;
    }
    md5.update(block);
    progress.add(block.size());
    return true;
  });

  // Looked at before the result of the request, because a callback can only answer false and
  // leaves the file's own error here.
  if (write_error) return std::unexpected(*write_error);
  // A body that broke off goes on to the check, which it fails.
  if (!sent && !sent.error().response_started) return std::unexpected(sent.error().error);
  if (!accepted) {
    logger()->debug("firmware download answered {}", sent ? sent->status_text() : "nothing");
    return false;
  }
  logger()->debug("firmware downloaded");
  const std::string digest = digest::to_hex(md5.finish());
  if (digest != download.md5) {
    logger()->debug("firmware verification failed");
    return false;
  }
  TRY(std::move(*file).commit());
  refresh_cache_entry(download, digest, written_from);
  logger()->debug("firmware verified");
  return true;
}

}  // namespace tessary::firmware
