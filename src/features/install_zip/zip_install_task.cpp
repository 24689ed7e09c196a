/*
 * Installs zips on one background thread, either from a file dropped on the main window or from an
 * address to download. Event handlers turn payloads into requests on a bounded queue, raise the
 * stop flag of a download, or decline an open question; run() pops the requests and Serving
 * carries them out, reporting through the page. The handlers hold shared pointers to the queue,
 * page and stop flag instead of the task, so they stay valid if they outlive it. The destructor
 * has to release whatever the thread may be waiting on before it joins.
 */
#include "features/install_zip/zip_install_task.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "features/install_zip/install_flow.h"
#include "features/install_zip/log.h"
#include "services/app_context.h"
#include "support/bounded_queue.h"
#include "support/card_path.h"
#include "support/file_status.h"
#include "support/http_client.h"
#include "support/zip_reader.h"

namespace tessary::install_zip {

namespace fs = std::filesystem;

namespace {

// The number of requests that may wait; when there is no room, the handlers drop the new request
// and log a warning.
constexpr size_t kQueueRoom = 32;
// What a download may set aside before its data arrives, whatever length it declares.
constexpr uint64_t kFirstReservation = uint64_t{32} << 20;

struct DroppedFiles {
  std::vector<std::string> paths;
};
struct InstallCore {
  InstallInfo info;
};
using ZipTaskRequest = std::variant<DroppedFiles, InstallCore>;

}  // namespace

// The flag a zip download checks, and the address it is downloading: the
// page's Cancel names the address, so a late one cannot stop the next download.
class ZipInstallTask::DownloadStop {
 public:
  void begin(const std::string& url) {
    std::lock_guard lock(mutex_);
    url_ = url;
    // Once end() has run the flag stays raised, so a download begun during shutdown stops at once.
    if (!ending_) flag_ = false;
  }
  void cancel(const std::string& url) {
    std::lock_guard lock(mutex_);
    // Between downloads url_ is empty and matches nothing, so a late Cancel leaves both the flag
    // and cancelled_ alone.
    if (url_ && *url_ == url) {
      flag_ = true;
      cancelled_ = true;
    }
  }
  // The task is ending: every download stops, now and later.
  void end() {
    std::lock_guard lock(mutex_);
    ending_ = true;
    flag_ = true;
  }
  // Whether the download just ended was cancelled by the page; forgets it.
  bool finish() {
    std::lock_guard lock(mutex_);
    url_.reset();
    // exchange() runs first, so the mark is cleared even while ending. A download stopped by
    // shutdown gives false and takes the ordinary failure path.
    return std::exchange(cancelled_, false) && !ending_;
  }
  const std::atomic<bool>* flag() const { return &flag_; }

 private:
  std::mutex mutex_;
  std::optional<std::string> url_;
  bool cancelled_ = false;
  bool ending_ = false;
  std::atomic<bool> flag_ = false;
};

namespace {

// Gives text such as "404 Not Found", or the number followed by the placeholder when no reason is
// known for it.
std::string status_with_reason(long status) {
  const std::string_view reason = http::canonical_reason(status);
  return fmt::format("{} {}", status, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

// The label of the window whose page is gone.
std::string gone_window(const platform::Event& event) {
  // The payload's label wins; the event's source window is used only when there is no label that
  // is a string.
  if (event.payload.is_object() && event.payload.contains("label") && event.payload["label"].is_string()) {
    return event.payload["label"].get<std::string>();
  }
  return event.source_window;
}

// One entry that is not a string rejects the whole drop, and an empty list counts as no drop, so a
// queued DroppedFiles holds at least one path.
std::optional<std::vector<std::string>> dropped_paths(const platform::Event& event) {
  if (!event.payload.is_object() || !event.payload.contains("paths")) return std::nullopt;
  const auto& paths = event.payload["paths"];
  if (!paths.is_array() || paths.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& path : paths) {
    if (!path.is_string()) return std::nullopt;
    out.push_back(path.get<std::string>());
  }
  return out;
}

// One request's work: what it reads of the task, and how it reports.
class Serving {
 public:
  Serving(TessaryState& state, ZipInstallPage& page, const ZipInstallSettings& settings,
          ZipInstallTask::DownloadStop& download_stop)
      : state_(state), page_(page), settings_(settings), download_stop_(download_stop) {}

  void serve(const ZipTaskRequest& request) {
    if (const auto* drop = std::get_if<DroppedFiles>(&request)) {
      serve_drop(drop->paths);
    } else {
      serve_url(std::get<InstallCore>(request).info);
    }
  }

 private:
  void serve_drop(const std::vector<std::string>& paths) {
    const auto root_guard = state_.pocket_path.read();
    const fs::path card_root = *root_guard;
    // A drop made without a card, or of several files at once, is ignored without a message:
    // dropping two zips installs neither.
    if (!exists(card_root, Links::Follow) || paths.size() != 1) return;
    // Never refused: the card is there.
    auto card = CardFolders::open(card_root);
    if (!card) return;
    const fs::path file(paths.front());
    const std::string name = file.filename().native();
    // The ending is compared exactly, so "a.ZIP" is ignored too. From here on the drop is taken as
    // meant for installing, and failures are reported to the page.
    if (!is_valid_utf8(name) || !name.ends_with(".zip")) return;

    auto archive = zip::ZipReader::open(file);
    if (!archive) return report_install_failure(archive.error());
    install(*archive, {fmt::format("Installing {}", name), "Installing Zip..."}, *card);
  }

  void serve_url(const InstallInfo& info) {
    const auto root_guard = state_.pocket_path.read();
    // Nothing may land anywhere but on a card: do not fetch what cannot be installed.
    auto card = CardFolders::open(*root_guard);
    // Unlike a drop, an install request reports a missing card, because the page asked for this
    // install.
    if (!card) return report_install_failure(card.error());

    // begin() must come before the fetch: it clears the flag left by an earlier Cancel and names
    // the address a new Cancel has to match.
    download_stop_.begin(info.zip_url);
    auto bytes = download(info);
    // Asked before looking at `bytes`, so a Cancel that arrives after the last block still
    // discards the finished zip, and a cancelled download is not shown as an error. The empty
    // ZipInstallFinished tells the page that it ended without a failure text.
    if (download_stop_.finish()) {
      logger()->info("Download of {} cancelled", info.zip_url);
      (void)page_.send(ZipInstallFinished{std::nullopt});
      return;
    }
    if (!bytes) return finish_with_error(fmt::format("Unable to download ZIP:\n{}", bytes.error()));
    auto archive = zip::ZipReader::from_bytes(std::move(*bytes));
    if (!archive) return report_install_failure(archive.error());
    install(*archive, {"Install Core", "Installing Core..."}, *card);
  }

  // Collects the zip in memory. The size limit is applied twice: to the declared length before any
  // data is taken, and to the bytes as they arrive, since the length may be absent or wrong. The
  // callbacks only note why they refused; the text is chosen after fetch() returns.
  std::expected<std::vector<uint8_t>, std::string> download(const InstallInfo& info) {
    http::Request request;
    request.url = info.zip_url;
    request.ca_file = settings_.ca_file;
    request.cancel = download_stop_.flag();
    // The token and the list of hosts that may receive it are set together; without a token the
    // request carries neither.
    if (info.github_token) {
      request.bearer_token = *info.github_token;
      request.token_hosts = settings_.code_hosting_hosts;
    }

    std::optional<uint64_t> declared;
    bool too_large = false;
    std::vector<uint8_t> buffer;
    request.on_response = [&](const http::Response& response) {
      if (response.status != 200) return false;
      declared = response.content_length();
      if (declared && *declared > settings_.max_zip_bytes) {
        too_large = true;
        return false;
      }
      // A declared 100 MiB reserves 32 MiB here, and the buffer grows as the rest arrives.
      if (declared) buffer.reserve(std::min(*declared, kFirstReservation));
      return true;
    };
    uint64_t downloaded = 0;
    const auto sink = [&](std::string_view block) {
      // The buffer never exceeds the limit, so the subtraction cannot wrap. With a limit of 100
      // and 90 bytes held, a block of 10 is taken and one of 11 is refused.
      if (block.size() > settings_.max_zip_bytes - buffer.size()) {
        too_large = true;
        return false;
      }
      buffer.insert(buffer.end(), block.begin(), block.end());
      // Without a declared length the total is what has arrived so far, so it grows with each
      // block and progress always equals it.
      const uint64_t total = declared.value_or(buffer.size());
      // Capped so that progress never passes the total: with 100 declared and 90 counted, a block
      // of 20 reports 100.
      downloaded = std::min<uint64_t>(downloaded + block.size(), total);
      (void)page_.send(DownloadProgress{info.zip_url, downloaded, total});
      return true;
    };

    auto response = http::fetch(request, sink);
    if (!response) return std::unexpected(response.error().text());
    // The status is tested before the size, so a refused response is described by its own status,
    // not by its length.
    if (response->status != 200) return std::unexpected(status_with_reason(response->status));
    if (too_large) return std::unexpected(fmt::format("the zip is larger than {} bytes", settings_.max_zip_bytes));
    return buffer;
  }

  void install(const zip::ZipReader& archive, const InstallTitles& titles, const CardFolders& card) {
    InstallPlace place{state_, page_, settings_.temp_parent};
    // Only a failure is reported here; the titles differ between a drop and a request, the error
    // text does not.
    if (auto installed = install_zip_archive(archive, titles, card, place); !installed) {
      report_install_failure(installed.error());
    }
  }

  void report_install_failure(const Error& error) {
    finish_with_error(fmt::format("Unable to install core:\n{}", error.text()));
  }

  void finish_with_error(std::string text) {
    // Logged first, because the text is moved into the message on the next line.
    logger()->error("{}", text);
    (void)page_.send(ZipInstallFinished{std::move(text)});
  }

  TessaryState& state_;
  ZipInstallPage& page_;
  const ZipInstallSettings& settings_;
  ZipInstallTask::DownloadStop& download_stop_;
};

}  // namespace

// Bounded: a handler never waits for room.
class ZipInstallTask::Queue : public BoundedQueue<ZipTaskRequest> {
 public:
  Queue() : BoundedQueue(kQueueRoom) {}
};

ZipInstallTask::ZipInstallTask(AppContext& app, std::shared_ptr<TessaryState> state,
                               ZipInstallSettings settings)
    : app_(app),
      state_(std::move(state)),
      settings_(std::move(settings)),
      page_(std::make_shared<ZipInstallPage>(app)),
      queue_(std::make_shared<Queue>()),
      download_stop_(std::make_shared<DownloadStop>()) {}

std::shared_ptr<ZipInstallTask> ZipInstallTask::start(AppContext& app, std::shared_ptr<TessaryState> state,
                                                      ZipInstallSettings settings) {
  std::shared_ptr<ZipInstallTask> task(new ZipInstallTask(app, std::move(state), std::move(settings)));
  // The thread starts only after the constructor has finished, so run() sees complete members. It
  // gets a raw pointer because a shared one would keep the task alive and its destructor would
  // never run.
  task->thread_ = std::thread([raw = task.get()] { raw->run(); });
  return task;
}

// Each step frees the thread from one possible wait: the start delay, a download, the empty queue,
// an open question. The join comes last, since the thread uses the members by reference until
// run() returns.
ZipInstallTask::~ZipInstallTask() {
  std::vector<platform::EventId> listeners;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taken under the lock that listen() holds while registering, so the list is either complete
    // or still empty, and in the latter case listen() sees stopping_ and adds nothing.
    listeners = std::move(listeners_);
    changed_.notify_all();
  }
  download_stop_->end();
  for (const auto id : listeners) app_.unlisten(id);
  queue_->close_and_discard();
  page_->close();
  if (thread_.joinable()) thread_.join();
}

void ZipInstallTask::wait_until_listening() {
  std::unique_lock lock(mutex_);
  // Stopping also ends the wait, or a task ended during its start delay would leave the caller
  // blocked.
  changed_.wait(lock, [this] { return listening_ || stopping_; });
}

bool ZipInstallTask::sleep_unless_stopped(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // wait_for() returns the predicate's value, so true from this method means the full delay passed
  // and false means the task is stopping.
  return !changed_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void ZipInstallTask::listen() {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  listeners_.push_back(app_.listen(platform::kDragDropEvent, [queue = queue_](const platform::Event& event) {
    if (event.source_window != "main") return;
    auto paths = dropped_paths(event);
    if (!paths) return;
    if (queue->try_push(DroppedFiles{std::move(*paths)}) != QueuePush::Queued) {
      logger()->warn("Zip install queue is full: drop ignored");
    }
  }));
  logger()->info("Zip Task listening for file drop");

  listeners_.push_back(app_.listen(kInstallCoreEvent, [queue = queue_](const platform::Event& event) {
    logger()->info("Installing Core Event");
    // A payload that does not fit InstallInfo is dropped, with nothing sent to the page.
    auto info = json::from_value<InstallInfo>(event.payload);
    if (!info) return;
    logger()->info("Core - {}", info->core_name);
    if (queue->try_push(InstallCore{std::move(*info)}) != QueuePush::Queued) {
      logger()->warn("Zip install queue is full: request ignored");
    }
  }));
  logger()->info("Zip Task listening for install-core");

  // Cancel acts directly in the handler. Sent through the queue, it would be read only after the
  // download it is meant to stop, because the thread is busy with that download.
  listeners_.push_back(app_.listen(kCancelDownload, [stop = download_stop_](const platform::Event& event) {
    if (event.source_window != "main" || !event.payload.is_object()) return;
    const auto url = event.payload.find("url");
    if (url != event.payload.end() && url->is_string()) stop->cancel(url->get<std::string>());
  }));

  for (const char* gone : {kWindowClosedEvent, kPageLoadEvent}) {
    // A page that has closed or reloaded can no longer answer, so its question is declined to let
    // the waiting install go on.
    listeners_.push_back(app_.listen(gone, [page = page_](const platform::Event& event) {
      if (gone_window(event) == "main") page->decline_open_question();
    }));
  }
  listening_ = true;
  changed_.notify_all();
}

void ZipInstallTask::run() {
  logger()->info("Zip Task Started");
  // A stop during the delay ends the thread before any listener is registered.
  if (!sleep_unless_stopped(settings_.start_delay)) return;
  listen();
  // One Serving handles all requests in turn; the loop ends when pop() returns nothing, which the
  // destructor brings about by closing the queue.
  Serving serving(*state_, *page_, settings_, *download_stop_);
  while (auto request = queue_->pop()) serving.serve(*request);
}

std::shared_ptr<ZipInstallTask> start_zip_install_task(AppContext& app, std::shared_ptr<TessaryState> state) {
  ZipInstallSettings settings;
  // Only the token hosts come from the application; the other settings keep their defaults.
  settings.code_hosting_hosts = app.hosts().token_hosts();
  return ZipInstallTask::start(app, std::move(state), std::move(settings));
}

}  // namespace tessary::install_zip
