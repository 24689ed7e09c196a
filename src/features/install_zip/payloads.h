#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/error.h"
#include "support/json_record.h"

namespace tessary {
class AppContext;
}

namespace tessary::install_zip {

// ---- native side to the page ----

struct InstallZipFile {
  std::string path;  // the entry name as stored in the zip
  bool exists = false;
};
TESSARY_RECORD(InstallZipFile, path, exists)

struct InstallZipProgress {
  uint64_t max = 0;
  uint64_t value = 0;
};
TESSARY_RECORD(InstallZipProgress, max, value)

// A question when it carries files, a progress report when it carries progress.
struct InstallZipEvent {
  std::string title;
  std::optional<std::vector<InstallZipFile>> files;
  std::optional<InstallZipProgress> progress;
};
TESSARY_RECORD(InstallZipEvent, title, files, progress)

struct ReplaceConfirmEvent {
  std::vector<std::string> previous_core_names;
};
TESSARY_RECORD(ReplaceConfirmEvent, previous_core_names)

// No error: installed or declined.
struct ZipInstallFinished {
  std::optional<std::string> error;
};
TESSARY_RECORD(ZipInstallFinished, error)

struct DownloadProgress {
  std::string url;
  uint64_t downloaded = 0;
  uint64_t total_size = 0;
};
TESSARY_RECORD(DownloadProgress, url, downloaded, total_size)

struct ToTSPayload : std::variant<InstallZipEvent, ReplaceConfirmEvent, ZipInstallFinished, DownloadProgress> {
  using variant::variant;
};
TESSARY_TAGGED_ENUM(ToTSPayload, "type")

// ---- the page's answers ----

struct InstallConfirmation {
  std::vector<std::string> paths;
  bool handle_moved_files = false;
  bool allow = false;
  bool delete_missing = false;
};
TESSARY_RECORD(InstallConfirmation, paths, handle_moved_files, allow, delete_missing)
TESSARY_DEFAULTS(InstallConfirmation, delete_missing)

struct ReplaceConfirmation {
  bool allow = false;
};
TESSARY_RECORD(ReplaceConfirmation, allow)

struct FromTSPayload : std::variant<InstallConfirmation, ReplaceConfirmation> {
  using variant::variant;
};
TESSARY_TAGGED_ENUM(FromTSPayload, "type")

inline constexpr const char* kInstallZipEvent = "install-zip-event";
inline constexpr const char* kInstallConfirmation = "install-confirmation";
inline constexpr const char* kReplaceConfirmRequest = "replace-confirm-request";
inline constexpr const char* kReplaceConfirmResponse = "replace-confirm-response";
inline constexpr const char* kInstallZipFinished = "install-zip-finished";
inline constexpr const char* kDownloadProgress = "install-zip-download-progress";
// From the page: stop the download of this `url` (the user pressed Cancel).
inline constexpr const char* kCancelDownload = "install-zip-cancel-download";

// The event a payload travels on.
const char* event_name(const ToTSPayload& payload);

// The zip install's conversation with the page: plain sends, and questions
// that wait for exactly one answer. One question is open at a time.
class ZipInstallPage {
 public:
  explicit ZipInstallPage(AppContext& app) : app_(app) {}
  ZipInstallPage(const ZipInstallPage&) = delete;
  ZipInstallPage& operator=(const ZipInstallPage&) = delete;

  // Fails only with the framework's error.
  std::expected<void, Error> send(const ToTSPayload& payload);

  // Sends an InstallZipEvent or ReplaceConfirmEvent and takes the first event
  // on its answer event ("install-confirmation", "replace-confirm-response");
  // later ones are lost. The answer's variant is not checked here. An
  // unreadable answer, or a wait ended by close(), gives "channel closed".
  std::expected<FromTSPayload, Error> request_confirmation(const ToTSPayload& question);

  // The page that was asked is gone (reloaded, or its window closed): the
  // open question counts as declined, so that the install lets go of the card.
  void decline_open_question();

  // Ends the open question and refuses later ones with "channel closed".
  void close();

 private:
  class Question;

  AppContext& app_;
  std::mutex mutex_;
  std::shared_ptr<Question> open_;
  bool closed_ = false;
};

}  // namespace tessary::install_zip
