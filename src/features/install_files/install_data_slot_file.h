#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "features/install_files/install_progress.h"
#include "features/required_files/records.h"
#include "support/error.h"

namespace tessary {

// How long a download may go without a byte: before the response, and
// between blocks of the body. A single download then fails; a range resumes.
struct DownloadTimeouts {
  std::chrono::milliseconds stall{30000};
};

// How the installation of one required file ended.
struct InstallOutcome {
  enum class Kind { Completed, Cancelled, Failed };

  Kind kind = Kind::Completed;
  // Completed: bytes written (0 when nothing had to be done); Cancelled:
  // bytes received before the stop; Failed: bytes received before the failure.
  uint64_t bytes = 0;
  std::optional<Error> error;  // Failed only

  static InstallOutcome completed(uint64_t bytes) { return {Kind::Completed, bytes, std::nullopt}; }
  static InstallOutcome cancelled(uint64_t bytes) { return {Kind::Cancelled, bytes, std::nullopt}; }
  static InstallOutcome failed(Error error, uint64_t bytes = 0) { return {Kind::Failed, bytes, std::move(error)}; }
};

// Puts one required file in its place under the card root, as its status
// says: an archive status downloads "<archive_url>/<url>" (in parallel ranges
// when `turbo`), FoundAtRoot copies the root copy or takes it out of the root
// zip, any other status does nothing. Each received block is reported as
// ReceivedBytes; `stop` ends a download early. A download is written to a
// file beside the target that replaces it only when complete (and, when the
// archive gives size and CRC-32, only when it matches them), so a stopped or
// failed installation leaves the old file as it was. Blocks the thread.
InstallOutcome install_data_slot_file(const std::filesystem::path& card_root, std::string_view archive_url,
                                      const DataSlotFile& file, const InstallProgressSender& progress,
                                      const std::atomic<bool>& stop, bool turbo,
                                      const DownloadTimeouts& timeouts = {});

}  // namespace tessary
