#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "services/hash_cache.h"
#include "services/progress_tracker.h"
#include "support/error.h"

namespace tessary::firmware {

struct FirmwareDownload {
  std::string url;
  std::string md5;  // expected digest, compared exactly with the lower-case hex digest
  std::filesystem::path target;
  std::function<void(const ProgressEvent&)> on_progress;  // at most one call per 16 ms
  std::shared_ptr<SharedHashCache> hash_cache;          // the target's entry is refreshed; may be null
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds stall_timeout{30000};
};

// Streams the body into a hidden file beside the target, digesting it on
// the way, and renames it onto the target only when the digest matches:
// true. A mismatch (a broken-off body too) or a non-2xx status gives false
// and leaves the target as it was. A request that fails before its response
// or a file that cannot be written gives the error; no temporary file stays.
std::expected<bool, Error> download_and_verify(const FirmwareDownload& download);

}  // namespace tessary::firmware
