/*
 * Serves the platform commands: it reports the data of active and archived platforms, hands out
 * their images, and passes on requests to archive or unarchive them. Each body first forms its
 * folders from the card root under the card path's read lock and lets that lock go before the
 * files are worked on. The feature functions do the file work, while the code here turns their
 * results into JSON and their failures into command errors.
 */
#include "commands/platforms.h"

#include "features/platforms/platform_archive.h"
#include "features/platforms/platform_folders.h"
#include "services/app_context.h"
#include "services/file_cache.h"
#include "services/file_locks.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/log.h"

namespace tessary::platforms {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

auto logger() { return log::target("tessary::commands::platforms"); }

// Both paths come from one read of the card root, so they belong to the same card even if another
// is chosen meanwhile.
struct PlatformFolders {
  fs::path active;
  fs::path archived;
};

// The card lock is held only while the folders are formed.
std::expected<PlatformFolders, Error> platform_folders(const CommandContext& ctx) {
  auto root = ctx.state->pocket_path.read();
  auto active = TRY(join_card_path(*root, "Platforms"));
  auto archived = TRY(join_card_path(*root, "Platforms/_archive"));
  return PlatformFolders{std::move(active), std::move(archived)};
}

// Starting from an object makes an empty map come out as an empty object rather than null.
json platform_map_json(const PlatformMap& platforms) {
  json out = json::object();
  for (const auto& [id, data] : platforms) out[id] = tessary::json::to_value(data);
  return out;
}

CommandReply all_platform_data(const CommandContext& ctx, const CommandArgs&) {
  logger()->debug("Command: all_platform_data");
  auto folders = TRY(platform_folders(ctx));
  // A failure in either folder fails the whole command; the reply is built only after both have
  // been collected.
  auto active = collect_platform_data(folders.active);
  if (!active) return std::unexpected(CommandError::io(active.error()));
  auto archived = collect_platform_data(folders.archived);
  if (!archived) return std::unexpected(CommandError::io(archived.error()));
  json reply;
  reply["active"] = platform_map_json(*active);
  reply["archived"] = platform_map_json(*archived);
  return reply;
}

// Taken by value so that the image bytes can be moved into the reply instead of copied.
json image_map_json(ImageMap images) {
  json out = json::object();
  // Binary nodes: the page receives its bytes out of band, other callers arrays of numbers.
  for (auto& [id, bytes] : images) out[id] = json::binary(std::move(bytes));
  return out;
}

CommandReply all_platform_images(const CommandContext& ctx, const CommandArgs&) {
  logger()->debug("Command: all_platform_images");
  // The lambda is called at once to end the card lock's scope before any image is loaded.
  const fs::path images_folder = TRY([&] {
    auto root = ctx.state->pocket_path.read();
    return join_card_path(*root, "Platforms/_images");
  }());

  // The guard lives until the function returns, so it spans both the loading and the building of
  // the reply.
  PathReadGuard guard(*ctx.state, images_folder);
  // Direct opening is the fallback when there is no application or its cache folder cannot be
  // determined; neither case is an error.
  ImageOpener open = open_directly;
  if (ctx.app) {
    if (auto cache_dir = ctx.app->paths().cache_dir()) {
      // The folder is captured by value because cache_dir is gone by the time the opener is used.
      open = [cache = *cache_dir](const fs::path& file) { return open_through_file_cache(file, cache); };
    }
  }
  return image_map_json(load_platform_images(images_folder, open));
}

CommandReply archive_unarchive_platforms(const CommandContext& ctx, const CommandArgs& args) {
  const auto archive = args.strings("archive");
  const auto unarchive = args.strings("unarchive");
  logger()->debug("Command: archive_unarchive_platforms");
  auto folders = TRY(platform_folders(ctx));
  TRY(archive_unarchive(folders.active, folders.archived, archive, unarchive));
  return nullptr;
}

}  // namespace

}  // namespace tessary::platforms

namespace tessary {

void bind_platform_commands(std::map<std::string, CommandBody>& table) {
  table["all_platform_data"] = platforms::all_platform_data;
  table["all_platform_images"] = platforms::all_platform_images;
  table["archive_unarchive_platforms"] = platforms::archive_unarchive_platforms;
}

}  // namespace tessary
