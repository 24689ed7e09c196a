/*
 * Deletes the application's cache folder from disk and answers null, also when there is no
 * application, no cache path or no such folder.
 */
#include "commands/cache.h"

#include "services/app_context.h"
#include "support/file_status.h"
#include "support/log.h"

namespace tessary {

namespace fs = std::filesystem;

CommandReply clear_file_cache_in(const fs::path& app_cache_dir) {
  if (!exists(app_cache_dir, Links::Follow)) return nullptr;
  std::error_code error;
  fs::remove_all(app_cache_dir, error);
  // Part of the tree may already be gone at this point; another call continues with what is left.
  if (error) return std::unexpected(CommandError::io(Error::io(error)));
  return nullptr;
}

CommandReply clear_file_cache(const CommandContext& ctx, const CommandArgs&) {
  log::target("tessary::commands::cache")->debug("Command: clear_file_cache");
  if (!ctx.app) return nullptr;
  const auto cache_dir = ctx.app->paths().cache_dir();
  if (!cache_dir) return nullptr;
  return clear_file_cache_in(*cache_dir);
}

}  // namespace tessary
