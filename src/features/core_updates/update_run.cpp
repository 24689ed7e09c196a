/*
 * Carries out a whole update in sequence: read the inventory, download and unpack each core, work
 * out the required files of the cores that succeeded, then fetch those files one by one. The run
 * itself is a single line of control; pool tasks check cores and forward progress, and they hand
 * results back through futures. Skips come from an event listener through a shared flag, which
 * stops the current file, and a queue, which is read between files. Teardown has an order: the
 * listener goes first, then the forwarders are awaited, and after that the page is resumed.
 */
#include "features/core_updates/update_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "features/core_updates/core_zip_extraction.h"
#include "features/core_updates/log.h"
#include "features/core_updates/required_files_for_update.h"
#include "features/install_files/install_data_slot_file.h"
#include "features/install_files/install_progress.h"
#include "features/install_files/transfer_throttle.h"
#include "services/app_context.h"
#include "support/card_path.h"
#include "support/http_client.h"
#include "support/task_pool.h"

namespace tessary::core_updates {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::ptrdiff_t kConcurrentCoreChecks = 10;
// The declared length is only a hint for the buffer; a larger zip still grows it.
constexpr uint64_t kMaxReservedZipBytes = uint64_t{1} << 30;

// The steady clock does not run backwards, so the difference is not negative and survives the cast
// to unsigned. Part milliseconds are cut off: 1.9 ms counts as 1.
uint64_t milliseconds_since(Clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The message followed by those of its causes, for the page.
std::string with_causes(const Error& error) {
  std::string text = error.text();
  for (const Error* cause = error.cause(); cause; cause = cause->cause()) text += ": " + cause->text();
  return text;
}

// One core to fetch in phase one. The type decides how the zip is unpacked and whether the core
// ends up in the updated or the installed list.
struct CoreDownload {
  std::string id;
  std::string download_url;
  DownloadType download_type = DownloadType::Update;
};

// Skips from the listener to the run. Sends after the run is gone are dropped.
class SkipChannel {
 public:
  // Queues the skip without waking anyone: the run looks at the queue only before it starts a
  // file. Stopping a transfer under way is the cancel flag's part.
  void send(SkipEventPayload payload) {
    std::lock_guard lock(mutex_);
    if (open_) waiting_.push_back(std::move(payload));
  }
  std::deque<SkipEventPayload> take_all() {
    std::lock_guard lock(mutex_);
    // Swapping the queue out empties it under the lock, and the caller can then walk its copy
    // without blocking the listener.
    return std::exchange(waiting_, {});
  }
  void close() {
    std::lock_guard lock(mutex_);
    // Closing and clearing happen under one lock, so a send either lands before and is cleared or
    // comes after and is dropped.
    open_ = false;
    waiting_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<SkipEventPayload> waiting_;
  bool open_ = true;
};

// What one file's progress forwarder reports with each byte count.
struct FileProgress {
  std::string core_id;
  std::string file_name;
  uint64_t file_bytes = 0;
  uint32_t file_index = 0;
  // Position in the whole list of the core's first file; the forwarder subtracts it to get the
  // index within the core.
  uint32_t first_index_for_core = 0;
  uint32_t total_file_count = 0;
  uint32_t total_file_count_for_core = 0;
  Clock::time_point phase_three_start;
  // Bytes of the files that come after this one; its own size is not part of the sum.
  uint64_t remaining_bytes = 0;
  // Bytes counted for earlier files of this phase, to which the forwarder adds its own count.
  uint64_t downloaded_before = 0;
};

// State of one run. It keeps a reference to the request, so the request must outlive it. The
// updated and installed lists are filled in phase one, drive phase two and are reported at the
// finish. Background work is given copies, shared pointers or the app, and not the run itself.
class UpdateRun {
 public:
  UpdateRun(const UpdateRunRequest& request, CardFolders card, Clock::time_point start)
      : request_(request), app_(*request.app), card_(std::move(card)), start_(start) {}

  // Also covers the early returns of the run: no listener stays registered, and no forwarder is
  // still emitting when the run is gone.
  ~UpdateRun() {
    stop_listening();
    wait_for_forwarders();
  }

  // Goes through the phases in order. A phase event that cannot be sent ends the run at that
  // point, while failures of single cores or files are turned into events further down and let it
  // go on.
  std::expected<void, Error> run() {
    if (auto sent = send(phase::PhaseZeroStartedEvent{}); !sent) return sent;
    auto downloads = TRY(read_inventory());

    if (auto sent = send(phase::PhaseOneStartedEvent{}); !sent) return sent;
    if (auto done = install_cores(downloads); !done) return done;
    // A fixed text, its "\" separators included: it names no path of this machine.
    fmt::print(stderr, "[src\\commands\\update:254:5] &successfully_updated = {}\n", debug_listing(updated_));
    fmt::print(stderr, "[src\\commands\\update:255:5] &successfully_installed = {}\n", debug_listing(installed_));

    if (auto sent = send(phase::PhaseTwoStartedEvent{}); !sent) return sent;
    const std::vector<CoreRequiredFile> files = list_required_files();

    if (auto sent = send(phase::PhaseThreeStartedEvent{}); !sent) return sent;
    auto per_core = TRY(install_required_files(files));

    // The forwarders must be done first, or a late progress event could follow the finish. By then
    // the work is complete, so a finish event that cannot be sent does not turn the run into a
    // failure.
    wait_for_forwarders();
    (void)send(phase::Finish{updated_, installed_, std::move(per_core), milliseconds_since(start_)});
    return {};
  }

 private:
  std::expected<void, Error> send(UpdatePhaseEvent event) {
    auto sent = app_.emit(kUpdateEvent, json::to_value(event));
    if (!sent) return std::unexpected(Error::message(sent.error()));
    return {};
  }

  std::expected<std::vector<CoreDownload>, Error> read_inventory() {
    http::Request request;
    request.url = request_.inventory_base_url + kInventoryPath;
    auto fetched = http::fetch_all(request);
    if (!fetched) return std::unexpected(Error::message(fetched.error().text()));
    auto inventory = parse_inventory(fetched->second);
    if (!inventory) return std::unexpected(Error::message("error decoding response body: " + inventory.error()));
    for (const std::string& reason : inventory->left_out) logger()->warn("Left out of the core inventory: {}", reason);

    std::vector<CoreDownload> downloads;
    // Looks each id up in the inventory and takes the first release listed for it. An id that is
    // unknown or has no releases is passed over without an event, so it does not count towards the
    // total the page sees.
    const auto add = [&](const std::vector<std::string>& ids, DownloadType type) {
      for (const std::string& id : ids) {
        const auto item = std::find_if(inventory->data.begin(), inventory->data.end(),
                                       [&](const InventoryItem& candidate) { return candidate.id == id; });
        if (item == inventory->data.end() || item->releases.empty()) continue;
        downloads.push_back(CoreDownload{id, item->releases.front().download_url, type});
      }
    };
    // Updates go ahead of installs in one list, and the core index counts through both: with two
    // updates and one install, the install has index 2 of 3.
    add(request_.update_list, DownloadType::Update);
    add(request_.install_list, DownloadType::Install);
    return downloads;
  }

  // Works through the cores one at a time. A core that fails is logged, reported and left out of
  // both lists, which also keeps it out of phase two; only an error event that cannot be sent
  // stops the loop.
  std::expected<void, Error> install_cores(const std::vector<CoreDownload>& downloads) {
    const auto total = static_cast<uint32_t>(downloads.size());
    for (uint32_t index = 0; index < total; ++index) {
      const CoreDownload& core = downloads[index];
      auto installed = download_and_unpack(core, index, total);
      if (installed) {
        (core.download_type == DownloadType::Update ? updated_ : installed_).push_back(core.id);
        continue;
      }
      logger()->error("Phase 1 Error for {}: {}", core.id, installed.error().text());
      if (auto sent = send(phase::PhaseOneErrorEvent{with_causes(installed.error())}); !sent) return sent;
    }
    return {};
  }

  std::expected<void, Error> download_and_unpack(const CoreDownload& core, uint32_t index, uint32_t total) {
    // A progress event that cannot be sent becomes an ordinary error of this core. The caller then
    // tries to report it, and the run ends if that send fails too.
    const auto progress = [&](float fraction) -> std::expected<void, Error> {
      auto sent = send(phase::PhaseOneCoreDownloadProgressEvent{core.id, fraction, index, total, core.download_type});
      if (!sent) return std::unexpected(Error::message(sent.error().text()));
      return {};
    };
    if (auto sent = progress(0.0f); !sent) return sent;

    std::vector<uint8_t> zip;
    float expected = 0.0f;
    float received = 0.0f;
    // The callbacks can only answer whether to go on, so these two carry the reason for a stop out
    // to the checks after the fetch.
    std::optional<http::Response> refused;
    std::optional<Error> send_failure;
    http::Request request;
    request.url = core.download_url;
    request.on_response = [&](const http::Response& response) {
      // An error status is turned away before its body is read, so an error page is not taken for
      // a zip.
      if (response.status >= 400 && response.status <= 599) {
        refused = response;
        return false;
      }
      const uint64_t length = response.content_length().value_or(0);
      expected = static_cast<float>(length);
      zip.reserve(std::min(length, kMaxReservedZipBytes));
      return true;
    };
    TRY(http::fetch(request, [&](std::string_view block) {
      zip.insert(zip.end(), block.begin(), block.end());
      received += static_cast<float>(block.size());
      // Without a declared length there is nothing to divide by, and the page gets no more than
      // the 0.0 sent at the start. With 4000 bytes declared, 1000 received are reported as 0.25.
      if (expected <= 0.0f) return true;
      if (auto sent = progress(received / expected); !sent) {
        send_failure = sent.error();
        return false;
      }
      return true;
    }));
    if (refused) return std::unexpected(http::status_error(*refused));
    if (send_failure) return std::unexpected(*send_failure);

    // An exception from the unpacking becomes this core's error, so the remaining cores still get
    // their turn.
    try {
      return extract_core_zip_blocking(std::move(zip), card_, core.download_type == DownloadType::Update,
                                       request_.options.retain_platform_files);
    } catch (const std::exception& error) {
      return std::unexpected(Error::message(fmt::format("Unpacking {} ended abnormally: {}", core.id, error.what())));
    }
  }

  // Phase two: up to ten cores are checked at once; their files are taken in core order.
  std::vector<CoreRequiredFile> list_required_files() {
    // With no archive address there is nowhere to fetch from, so no core is checked.
    if (!request_.options.archive_url) return {};
    const std::string metadata_url = metadata_url_for(*request_.options.archive_url);
    auto semaphore = std::make_shared<CoreSemaphore>(kConcurrentCoreChecks);
    std::vector<std::future<std::vector<CoreRequiredFile>>> tasks;
    std::vector<std::string> cores = updated_;
    cores.insert(cores.end(), installed_.begin(), installed_.end());
    for (const std::string& core_id : cores) {
      // The permit is taken on this thread before the task is queued, so the eleventh core waits
      // here until an earlier check ends. Permit and promise cannot be copied; holding them by
      // shared pointer keeps the lambda copyable.
      auto permit = std::make_shared<SemaphorePermit>(SemaphorePermit::acquire(semaphore));
      auto promise = std::make_shared<std::promise<std::vector<CoreRequiredFile>>>();
      tasks.push_back(promise->get_future());
      UpdateRequiredFilesRequest task{&app_, core_id, card_.root(), metadata_url,
                                      request_.options.include_alternate_files, request_.hash_cache};
      auto spawned = TaskPool::shared().spawn([promise, permit, task = std::move(task)]() mutable {
        std::vector<CoreRequiredFile> files;
        try {
          // The permit moves into the check and is freed when that returns, even if something
          // still holds the task's lambda.
          files = find_required_files_for_update(std::move(task), std::move(*permit));
        } catch (const std::exception& error) {
          logger()->error("{}", error.what());
        }
        // The promise is fulfilled after a caught exception too, with an empty list; the gathering
        // loop below waits on each future.
        promise->set_value(std::move(files));
      });
      if (!spawned) {
        // Like any failure of the core's check: logged, and the core brings no files.
        logger()->error("{}", spawned.error().text());
        promise->set_value({});
      }
    }
    std::vector<CoreRequiredFile> files;
    // Results are taken in the order the tasks were queued, not the order they finish, so the list
    // is the same whichever check is quickest.
    for (auto& task : tasks) {
      for (CoreRequiredFile& file : task.get()) files.push_back(std::move(file));
    }
    return files;
  }

  void listen_for_skips() {
    // The callback captures the flag and the channel by shared pointer and not the run, so a call
    // that arrives late still finds them alive.
    auto cancel = cancel_;
    auto channel = skips_;
    listener_ = app_.listen(kSkipEvent, [cancel, channel, window = request_.window_label](const platform::Event& event) {
      if (!window.empty() && event.source_window != window) return;
      auto payload = read_skip_payload(event.payload);
      if (!payload) return;
      logger()->debug("Cancelling download");
      // Relaxed order is enough, as the flag is only a signal to stop; the payload itself passes
      // through the channel's mutex.
      cancel->store(true, std::memory_order_relaxed);
      channel->send(std::move(*payload));
    });
  }

  // A skip that outlives the run must reach nothing of it.
  void stop_listening() {
    // Taking the id out of the field means a second call does not unlisten again. The channel is
    // closed afterwards, which discards what a callback may still send.
    if (listener_) app_.unlisten(*std::exchange(listener_, std::nullopt));
    skips_->close();
  }

  using FilesPerCore = std::map<std::string, std::vector<std::string>>;

  // Phase three: one file at a time, each with its own progress forwarder.
  std::expected<FilesPerCore, Error> install_required_files(const std::vector<CoreRequiredFile>& files) {
    const Clock::time_point phase_start = Clock::now();
    listen_for_skips();
    FilesPerCore per_core;
    if (!request_.options.archive_url) return per_core;

    std::vector<uint64_t> sizes;
    for (const CoreRequiredFile& file : files) sizes.push_back(archive_size(file.file));
    // Sums from the back, with one extra zero at the end. Sizes 10, 20 and 30 give 60, 50, 30 and
    // 0, so the file at index 1 reports the 30 bytes after it, and the last file reports 0 without
    // a special case.
    std::vector<uint64_t> remaining(files.size() + 1, 0);
    for (size_t i = files.size(); i-- > 0;) remaining[i] = remaining[i + 1] + sizes[i];

    uint64_t downloaded = 0;
    std::vector<std::string> skipped_cores;
    for (size_t index = 0; index < files.size(); ++index) {
      // Skips that came in during the previous file are handled here. A file skip has nothing left
      // to do, since the flag has served it; a core skip is remembered for the rest of the phase.
      for (const SkipEventPayload& skip : skips_->take_all()) {
        logger()->debug("Skipping core");
        if (const auto* core = std::get_if<skip::Core>(&skip)) skipped_cores.push_back(core->core_name);
      }
      // The flag may still be set from the skip that ended the previous file, and would otherwise
      // cancel this one as well.
      cancel_->store(false, std::memory_order_relaxed);
      const CoreRequiredFile& required = files[index];
      if (std::find(skipped_cores.begin(), skipped_cores.end(), required.core_id) != skipped_cores.end()) continue;

      FileProgress progress{required.core_id, required.file.name, sizes[index], static_cast<uint32_t>(index),
                            0, static_cast<uint32_t>(files.size()), 0, phase_start, remaining[index + 1],
                            downloaded};
      // Counts the core's files and notes where the first one stands. For cores a, a, b, b, b the
      // file at index 3 gets first index 2 and a count of 3. The index within the core is a plain
      // difference, so it relies on a core's files standing together in the list.
      for (size_t other = 0; other < files.size(); ++other) {
        if (files[other].core_id != required.core_id) continue;
        if (progress.total_file_count_for_core++ == 0) progress.first_index_for_core = static_cast<uint32_t>(other);
      }

      // The sender lives only inside this lambda. Its end after the install closes the channel,
      // which is what lets the forwarder finish; a sender kept longer would hold up the wait for
      // the forwarders.
      const InstallOutcome outcome = [&] {
        auto [sender, receiver] = make_install_progress_channel();
        start_forwarder(std::move(progress), std::move(receiver));
        return install_data_slot_file(card_.root(), *request_.options.archive_url, required.file, sender, *cancel_,
                                      request_.options.fast_downloads);
      }();
      switch (outcome.kind) {
        case InstallOutcome::Kind::Completed:
          per_core[required.core_id].push_back(required.file.name);
          downloaded += outcome.bytes;
          break;
        // The bytes of a cancelled file still count as downloaded, but the file is not listed for
        // its core.
        case InstallOutcome::Kind::Cancelled: downloaded += outcome.bytes; break;
        case InstallOutcome::Kind::Failed: {
          const std::string text = with_causes(*outcome.error);
          // A failed file adds nothing to the byte count, and the loop goes on to the next one.
          // Only an error event that cannot be sent ends the phase.
          TRY(send(phase::PhaseThreeErrorEvent{text}));
          logger()->error("{}", text);
          break;
        }
      }
    }
    return per_core;
  }

  // Only the two statuses that point to the archive carry a size. A file with another status, or
  // with no size given, counts as 0 in the sums.
  static uint64_t archive_size(const DataSlotFile& file) {
    const ArchiveInfo* info = nullptr;
    if (const auto* status = std::get_if<file_status::NeedsUpdateFromArchive>(&file.status)) info = &status->archive;
    if (const auto* status = std::get_if<file_status::MissingButOnArchive>(&file.status)) info = &status->archive;
    return info && info->size ? info->size->value : 0;
  }

  // Turns the installer's byte counts into events until the installer lets go of its channel.
  void start_forwarder(FileProgress file, InstallProgressReceiver receiver) {
    auto done = std::make_shared<std::promise<void>>();
    // The future is stored before the task is queued, so the wait at the end covers this forwarder
    // from the start.
    forwarders_.push_back(done->get_future());
    AppContext* app = &app_;
    auto owned = std::make_shared<InstallProgressReceiver>(std::move(receiver));
    // Without a forwarder the download goes on unreported (the channel is unbounded).
    auto spawned = TaskPool::shared().spawn([app, file = std::move(file), owned, done] {
      uint64_t count = 0;
      TransferThrottle throttle(file.file_bytes);
      const auto show = [&](std::optional<uint64_t> bytes) {
        if (!bytes) return;
        // The throttle hands out the bytes gathered since the last report, so they are added up
        // here: 100 and then 50 are shown as 100 and 150.
        count += *bytes;
        // For a size of 0 this floating-point division gives infinity or not-a-number and does not
        // trap.
        const auto fraction = static_cast<float>(static_cast<double>(count) / static_cast<double>(file.file_bytes));
        phase::PhaseThreeDownloadProgressEvent event{file.core_id,
                                                     file.file_name,
                                                     file.file_bytes,
                                                     fraction,
                                                     file.file_index,
                                                     file.file_index - file.first_index_for_core,
                                                     file.total_file_count,
                                                     file.total_file_count_for_core,
                                                     milliseconds_since(file.phase_three_start),
                                                     file.downloaded_before + count,
                                                     file.remaining_bytes};
        (void)app->emit(kUpdateEvent, json::to_value(UpdatePhaseEvent(std::move(event))));
      };
      for (;;) {
        bool closed = false;
        // Waits for an item no longer than the throttle's due time. Nothing received on an open
        // channel means the time has come, and the zero added below lets the throttle report what
        // it holds. A closed channel, or an item that is not a byte count, ends the loop.
        auto item = owned->receive_until(throttle.due(), closed);
        if (!item && closed) break;
        const auto* bytes = item ? std::get_if<ReceivedBytes>(&*item) : nullptr;
        if (item && !bytes) break;
        show(throttle.add(bytes ? bytes->count : 0, TransferThrottle::Clock::now()));
      }
      // Bytes still held back by the throttle are reported before the promise is set, so the last
      // event comes ahead of the finish.
      show(throttle.flush());
      done->set_value();
    });
    if (!spawned) {
      logger()->error("{}", spawned.error().text());
      // No task will set the promise in this case, and the wait for the forwarders would not
      // return without it.
      done->set_value();
    }
  }

  // Every progress event of the run is out before its end is reported.
  void wait_for_forwarders() {
    for (auto& forwarder : forwarders_) forwarder.wait();
    // Emptying the list lets the destructor call this again after a completed run and find nothing
    // to wait for.
    forwarders_.clear();
  }

  const UpdateRunRequest& request_;
  AppContext& app_;
  const CardFolders card_;
  const Clock::time_point start_;
  std::vector<std::string> updated_;
  std::vector<std::string> installed_;
  // Flag and channel are shared with the listener's callback, which may outlive the run.
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<SkipChannel> skips_ = std::make_shared<SkipChannel>();
  std::optional<platform::EventId> listener_;
  std::vector<std::future<void>> forwarders_;
};

}  // namespace

std::string metadata_url_for(std::string archive_url) {
  // Replaces each occurrence, not just the first. Both words have eight letters, so the text keeps
  // its length and the search resumes right after the replacement.
  for (size_t at = archive_url.find("download"); at != std::string::npos; at = archive_url.find("download", at)) {
    archive_url.replace(at, 8, "metadata");
    at += 8;
  }
  // The test looks at the whole text, not only the host. An address that contains "updater." and
  // ends in "/download" comes out ending in "/metadata/updater.php".
  if (archive_url.find("updater.") != std::string::npos) archive_url += "/updater.php";
  return archive_url;
}

std::string debug_listing(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  std::string out = "[\n";
  for (const std::string& item : items) {
    out += "    \"";
    for (const unsigned char c : item) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    out += "\",\n";
  }
  return out + "]";
}

// Opens the card before it pauses the page, so a card that cannot be opened returns an error with
// no pause to undo.
std::expected<void, Error> install_and_update_cores(const UpdateRunRequest& request) {
  const Clock::time_point start = Clock::now();
  const auto root = request.state->pocket_path.read();
  auto card = TRY(CardFolders::open(*root));
  AppContext& app = *request.app;

  if (auto paused = app.emit(kPauseEvent, true); !paused) return std::unexpected(Error::message(paused.error()));
  // The run lives only inside this lambda, so its destructor has removed the listener and awaited
  // the forwarders before the page is resumed.
  std::expected<void, Error> outcome = [&] {
    UpdateRun run(request, std::move(card), start);
    return run.run();
  }();
  // Whatever ended the run, the page must not stay paused.
  auto resumed = app.emit(kPauseEvent, false);
  // The run's own error takes precedence; a failed resume event is returned only when the run
  // itself succeeded.
  if (!outcome) return outcome;
  if (!resumed) return std::unexpected(Error::message(resumed.error()));
  return {};
}

}  // namespace tessary::core_updates
