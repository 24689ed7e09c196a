/*
 * Answers two questions about the open card: what a scan of its root folder finds, and which files
 * a core requires. Both bodies refuse an empty card path and keep the path locked for reading
 * until the reply is built, so the card does not change halfway. The search for a core also locks
 * two asset folders, after its id has been checked, and sends its progress as events.
 */
#include "commands/required_files.h"

#include <mutex>
#include <shared_mutex>

#include "features/required_files/archive_metadata.h"
#include "features/required_files/required_files.h"
#include "features/root_files/root_files.h"
#include "services/app_context.h"
#include "services/file_locks.h"
#include "support/error.h"
#include "support/json_record.h"
#include "support/log.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

CommandError no_card() { return CommandError::text("No card folder is open"); }

// A value that cannot be written as JSON becomes an error reply carrying the writer's message.
template <class T>
CommandReply reply_json(const T& value) {
  auto written = json::try_to_value(value);
  if (!written) return std::unexpected(CommandError::text(written.error().what()));
  return std::move(*written);
}

CommandReply check_root_files(const CommandContext& ctx, const CommandArgs& args) {
  log::target("tessary")->debug("Command: check_root_files");
  const auto extensions = args.optional_strings("extensions");
  const auto root = ctx.state->pocket_path.read();
  if (root->empty()) return std::unexpected(no_card());
  auto found = root_files::scan_root_files(extensions, *root, ctx.hash_cache);
  if (!found) return std::unexpected(CommandError(found.error()));
  return reply_json(*found);
}

// The folders that installs of this core's files write to; a writer there
// waits until the reply is ready.
class CoreFolderReadLocks {
 public:
  CoreFolderReadLocks(TessaryState& state, const fs::path& root, const std::string& core_id) {
    // The id "author.core" leads to Assets/core/common and Assets/core/author. Middle parts are
    // ignored, so "a.b.c" uses Assets/c/a, and an id without a dot serves as both parts.
    const std::string first = core_id.substr(0, core_id.find('.'));
    const std::string last = core_id.substr(core_id.rfind('.') + 1);
    const fs::path assets = root / "Assets" / last;
    common_lock_ = get_file_lock(state, assets / "common");
    common_ = std::shared_lock(*common_lock_);
    core_lock_ = get_file_lock(state, assets / first);
    // Reading one lock twice could wait behind a writer that waits for us.
    if (core_lock_ != common_lock_) core_ = std::shared_lock(*core_lock_);
  }

 private:
  // Members are destroyed in reverse order, so the shared locks below must come after these
  // pointers: they unlock while the FileLock objects are still alive.
  std::shared_ptr<FileLock> common_lock_;
  std::shared_ptr<FileLock> core_lock_;
  std::shared_lock<FileLock> common_;
  std::shared_lock<FileLock> core_;
};

CommandReply find_required_files(const CommandContext& ctx, const CommandArgs& args) {
  log::target("tessary::commands::archive")->debug("Command: find_required_files");
  required_files::RequiredFilesRequest request;
  request.core_id = args.string("coreId");
  request.include_alternates = args.boolean("includeAlts");
  request.metadata_url = args.string("archiveUrl");
  request.hash_cache = ctx.hash_cache;
  // Without an application the search gets no shared metadata cache, and its progress events are
  // dropped.
  if (ctx.app) request.metadata_cache = required_files::shared_archive_metadata_cache(*ctx.app);
  AppContext* app = ctx.app;
  request.progress = [app](ProgressEvent event) {
    if (app) (void)app->emit("progress-event::required_files_for_core", to_json(event));
  };

  const auto root = ctx.state->pocket_path.read();
  if (root->empty()) return std::unexpected(no_card());
  request.card_root = *root;
  // Checked before the locks are taken, because parts of the id become folder names there.
  TRY(required_files::check_core_id(request.core_id));
  const CoreFolderReadLocks locks(*ctx.state, *root, request.core_id);
  auto files = TRY(required_files::find_core_required_files(request));
  return reply_json(files);
}

}  // namespace

void bind_required_files_commands(std::map<std::string, CommandBody>& table) {
  table["check_root_files"] = check_root_files;
  table["find_required_files"] = find_required_files;
}

}  // namespace tessary
