/*
 * Carries out the commands that change several files at once or make a folder. The batches resolve
 * all their paths before they touch the disk, so one refused argument ends the command with
 * nothing changed. Saving and deleting take paths below the card root and keep its path
 * read-locked while they run; copying and folder creation take absolute paths. Saving and copying
 * take one write guard for the whole batch instead of one per file. Saving stops at its first
 * failure, while copying and deleting go on and reply false.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "commands/files_bodies.h"
#include "commands/files_io.h"
#include "services/app_context.h"
#include "services/file_locks.h"
#include "services/progress_tracker.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/file_status.h"

namespace tessary::files {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr size_t kMaxRemovalsAtOnce = 16;

// Every argument joined to the card first, so that one refused path stops
// the whole batch before anything is touched.
std::expected<std::vector<fs::path>, Error> join_all(const fs::path& root, const std::vector<std::string>& arguments) {
  std::vector<fs::path> joined;
  joined.reserve(arguments.size());
  for (const auto& argument : arguments) {
    auto path = TRY(join_card_path(root, argument));
    joined.push_back(std::move(path));
  }
  return joined;
}

// The progress events end with the reply; the page needs no finished event.
ProgressTracker::Callback emit_copy_files_progress(AppContext* app) {
  return [app](ProgressEvent event) {
    // Without an app the event is dropped, and the result of emit is ignored, so reporting
    // progress cannot make a copy fail.
    if (event.finished || !app) return;
    (void)app->emit("progress-event::copy_files", to_json(event));
  };
}

std::expected<void, Error> copy_one(const fs::path& source, const fs::path& destination) {
  // The root `/` has no relative part and is its own parent, so it cannot name a file to write.
  if (!destination.has_relative_path()) {
    return std::unexpected(Error::message("Destination " + plain_path(destination) + " has no parent folder"));
  }
  std::error_code error;
  // Folders that already exist are no error here, so many files may go to one folder. The copy
  // below needs the parent to exist.
  fs::create_directories(destination.parent_path(), error);
  if (error) return std::unexpected(Error::io(error));
  return replace_file_by_copy(source, destination);
}

}  // namespace

CommandReply save_multiple_files(const CommandContext& ctx, const CommandArgs& args) {
  const std::vector<std::string> paths = args.strings("paths");
  const std::vector<std::vector<uint8_t>> data = args.byte_lists("data");
  logger()->debug("Command: save_multiple_files");
  auto root = ctx.state->pocket_path.read();
  auto joined = TRY(join_all(*root, paths));
  if (joined.empty()) return nullptr;

  // One guard on a common ancestor stands for the whole batch; where none is found, the card root
  // takes its place.
  const fs::path ancestor = common_ancestor_path(joined).value_or(*root);
  PathWriteGuard guard(*ctx.state, ancestor);
  // Paths and byte lists are matched by position and the shorter list sets the count, so the index
  // stays valid in both: 3 paths with 2 byte lists write 2 files.
  const size_t count = std::min(joined.size(), data.size());
  for (size_t i = 0; i < count; ++i) {
    // The first failed write ends the command with its error, and the files written before it keep
    // their new content. Parent folders are not made here, unlike in save_file.
    TRY(replace_file_contents(joined[i], data[i]));
  }
  return nullptr;
}

CommandReply copy_files(const CommandContext& ctx, const CommandArgs& args) {
  const auto copies = args.pairs("copies");
  logger()->debug("Command: copy_files");
  std::vector<std::pair<fs::path, fs::path>> pairs;
  std::vector<fs::path> destinations;
  for (const auto& [source_text, destination_text] : copies) {
    auto source = TRY(absolute_path_argument(source_text));
    auto destination = TRY(absolute_path_argument(destination_text));
    // The pair gets a copy because the destination is moved into the second list on the next line;
    // in the other order the pair would hold a moved-from path.
    pairs.emplace_back(std::move(source), destination);
    destinations.push_back(std::move(destination));
  }

  ProgressTracker tracker(emit_copy_files_progress(ctx.app));
  tracker.push_stage(pairs.size());
  if (pairs.empty()) return true;

  auto ancestor = common_ancestor_path(destinations);
  // `/` is an ancestor of every absolute path, so it serves when the destinations share nothing
  // closer.
  PathWriteGuard guard(*ctx.state, ancestor.value_or(fs::path("/")));
  bool all_copied = true;
  for (const auto& [source, destination] : pairs) {
    // A failure is logged and the next pair is still tried. It adds no unit: with 5 pairs and 1
    // failure the tracker counts 4 of 5.
    if (auto copied = copy_one(source, destination); !copied) {
      logger()->error("{}", copied.error().text());
      all_copied = false;
      continue;
    }
    tracker.add_units(1);
    tracker.set_message("file", lossy_utf8(destination.string()));
  }
  return all_copied;
}

CommandReply delete_files(const CommandContext& ctx, const CommandArgs& args) {
  const std::vector<std::string> paths = args.strings("paths");
  logger()->debug("Command: delete_files");
  auto root = ctx.state->pocket_path.read();
  auto joined = TRY(join_all(*root, paths));

  std::vector<fs::path> present;
  for (auto& path : joined) {
    if (exists(path, Links::Follow)) present.push_back(std::move(path));
  }
  // unlink refuses folders, so a folder given here stays and counts as a
  // failure; a path that is already gone (before or during the removal) does not.
  std::atomic<bool> all_removed{true};
  // The removals may run in parallel. Each one reads its own index, errno belongs to its thread,
  // and the shared flag is atomic and only ever goes to false, so their order does not matter.
  run_bounded(present.size(), kMaxRemovalsAtOnce, [&](size_t i) {
    if (::unlink(present[i].c_str()) != 0 && errno != ENOENT) all_removed = false;
  });
  return all_removed.load();
}

CommandReply create_folder_if_missing(const CommandContext&, const CommandArgs& args) {
  const std::string path = args.string("path");
  logger()->debug("Command: create_folder_if_missing - {}", path);
  auto folder = TRY(absolute_path_argument(path));
  // False tells the page that the path was already there and nothing was done; it is not a
  // failure.
  if (exists(folder, Links::Follow)) return false;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(Error::io(error));
  return true;
}

}  // namespace tessary::files
