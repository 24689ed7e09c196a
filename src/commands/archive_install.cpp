/*
 * Downloads listed files from an archive onto the card, one after another, as a job that can be
 * stopped. install_archive_files checks the list and its destinations, registers the job and locks
 * the target folder before it starts the transfers. Messages and byte counts travel through a
 * channel to a second thread, which throttles them and emits them as progress events. Closing the
 * sending side is what ends that thread.
 */
#include "commands/archive_install.h"

#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "features/install_files/install_data_slot_file.h"
#include "features/install_files/install_progress.h"
#include "features/install_files/transfer_throttle.h"
#include "features/required_files/records.h"
#include "services/app_context.h"
#include "services/file_locks.h"
#include "services/job_table.h"
#include "services/progress_tracker.h"
#include "support/json_record.h"
#include "support/log.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

// Doubles as the job id when the caller gives none; the events are then named
// "progress-event::install_archive_files".
constexpr const char* kCommand = "install_archive_files";

std::shared_ptr<spdlog::logger> archive_logger() { return log::target("tessary::commands::archive"); }

// Decodes the whole list only to learn whether it fits. The result is dropped, and the body
// decodes the list again.
std::optional<std::string> files_reading_error(const nlohmann::json& value) {
  auto files = json::from_value<std::vector<DataSlotFile>>(value);
  if (!files) return files.error().message;
  return std::nullopt;
}

// The bytes the archive lists for the files that will be downloaded.
uint64_t archive_bytes(const std::vector<DataSlotFile>& files) {
  // Files of 100 and 50 bytes to be fetched and one of 30 with another status give 150. A file
  // without a listed size adds nothing, so the total can be less than what is received.
  uint64_t total = 0;
  for (const DataSlotFile& file : files) {
    const ArchiveInfo* info = nullptr;
    if (auto* status = std::get_if<file_status::NeedsUpdateFromArchive>(&file.status)) info = &status->archive;
    if (auto* status = std::get_if<file_status::MissingButOnArchive>(&file.status)) info = &status->archive;
    if (info && info->size) total += info->size->value;
  }
  return total;
}

ProgressTracker::Callback emit_job_progress(AppContext* app, const std::string& job_id) {
  // The event name is built once and kept in the callback, while the context is a raw pointer that
  // must outlive it. A failed emit is ignored, so it does not disturb the installation.
  return [app, event = fmt::format("progress-event::{}", job_id)](ProgressEvent progress) {
    if (app) (void)app->emit(event, to_json(progress));
  };
}

// Turns the installation's messages into tracker events until every sender
// is gone: each message is one event; the bytes of a transfer (a message
// begins the next) are throttled, every count added before it is shown.
void archive_progress_task(AppContext* app, const std::string& job_id, uint64_t total,
                           InstallProgressReceiver receiver) {
  ProgressTracker tracker(emit_job_progress(app, job_id));
  // The total is 0 when no listed file has both a matching status and a size; the stage then gets
  // one unit instead of none.
  tracker.push_stage(total == 0 ? 1 : total);
  TransferThrottle throttle(total);
  const auto show = [&](std::optional<uint64_t> bytes) {
    if (bytes) tracker.add_units(*bytes);
  };
  for (;;) {
    bool closed = false;
    // No item has two meanings: with `closed` set every sender is gone, otherwise the throttle's
    // due time has come.
    auto item = receiver.receive_until(throttle.due(), closed);
    if (!item && closed) break;
    if (!item) {
      // Adding zero bytes lets the throttle release a count it held back, even though nothing new
      // has arrived.
      show(throttle.add(0, TransferThrottle::Clock::now()));
    } else if (auto* message = std::get_if<ProgressMessage>(&*item)) {
      // Bytes still held back belong to the transfer before this message, so they are shown first.
      // The next transfer starts with a fresh throttle.
      show(throttle.flush());
      throttle = TransferThrottle(total);
      tracker.set_message(std::move(message->token), std::move(message->param));
    } else {
      show(throttle.add(std::get<ReceivedBytes>(*item).count, TransferThrottle::Clock::now()));
    }
  }
  // The channel can close while bytes are held back; without this they would never be counted.
  show(throttle.flush());
}

}  // namespace

CommandReply install_archive_files(const CommandContext& ctx, const CommandArgs& args) {
  archive_logger()->debug("Command: install_archive_files");
  auto files = json::from_value<std::vector<DataSlotFile>>(args.value("files"));
  if (!files) {
    return std::unexpected(CommandError::framework(
        fmt::format("invalid args `files` for command `{}`: {}", kCommand, files.error().message)));
  }
  const std::string archive_url = args.string("archiveUrl");
  const bool turbo = args.boolean("turbo");
  const std::string job_id = args.optional_string("jobId").value_or(kCommand);

  auto root = ctx.state->pocket_path.read();
  // A record that points off the card refuses the whole list before
  // anything is registered, locked or touched.
  auto destinations = join_archive_file_paths(*root, *files);
  if (!destinations) return std::unexpected(CommandError(destinations.error()));
  if (files->empty()) return true;

  auto job = register_job(ctx.state->job_table, job_id);
  // One lock covers the folder the destinations share, or the whole card when they share none. It
  // is held until the function returns.
  PathWriteGuard guard(*ctx.state, common_ancestor_path(*destinations).value_or(*root));

  auto [sender, receiver] = make_install_progress_channel();
  // The thread gets its own copy of the job id, so the task's reference parameter does not point
  // at this function's local.
  std::jthread progress(archive_progress_task, ctx.app, job_id, archive_bytes(*files), std::move(receiver));
  // Dropped before `progress` is joined, so that the task sees the channel close.
  std::optional<InstallProgressSender> files_sender(std::move(sender));

  for (const DataSlotFile& file : *files) {
    // A stop is noticed here between files and, through the stop flag passed below, by the file
    // being installed. The reply is true in either case.
    if (job_status(*ctx.state->job_table, job_id) != JobStatus::Running) break;
    files_sender->send(ProgressMessage{"downloading", file.name});
    const InstallOutcome outcome = install_data_slot_file(*root, archive_url, file, *files_sender,
                                                          *job->stop_flag(), turbo);
    // A failed file is logged and the loop goes on with the next; the reply does not tell the
    // caller about it.
    if (outcome.kind == InstallOutcome::Kind::Failed) {
      archive_logger()->error("Error: {} download file {}", outcome.error->text(), file.name);
    }
  }
  // The progress thread now shows its last bytes and ends. It is joined on return, before the
  // folder lock is released.
  files_sender.reset();
  return true;
}

BoundCommand install_archive_files_command() {
  return BoundCommand{install_archive_files, {{"files", files_reading_error}}};
}

}  // namespace tessary
