/*
 * Moves a game, and its save if there is one, to another place on the card by copying first and
 * removing afterwards. All four paths are worked out and checked before the disk is touched; then
 * the folders are made, the game and the save are copied, and the sources go last. A failure
 * before the removal therefore leaves the source game where it was.
 */
#include "commands/move_game.h"

#include <fmt/format.h>

#include <system_error>

#include "support/atomic_file.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/file_status.h"
#include "support/log.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

std::expected<void, Error> create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(Error::io(error));
  return {};
}

// A card-relative path only: the page sends games as paths below the root.
std::expected<fs::path, Error> join_game_path(const fs::path& root, const fs::path& relative) {
  if (relative.is_absolute()) {
    return std::unexpected(
        Error::message(fmt::format("Path {} leaves the card folder", quoted_path(relative))));
  }
  return join_card_path(root, relative.native());
}

}  // namespace

// Derives the save's path from the game's: Assets/gb/common/a.gb gives Saves/gb/common/a.sav. A
// name without an extension gets .sav added, and a path without "Assets" keeps its folders.
fs::path save_path_for_game(const std::string& game_path) {
  std::string text = lossy_utf8(game_path);
  // Replaces the first match only, 6 being the length of "Assets". This is a text search, so a
  // match inside a longer name counts too.
  if (const size_t at = text.find("Assets"); at != std::string::npos) text.replace(at, 6, "Saves");
  fs::path save(text);
  save.replace_extension("sav");
  return save;
}

CommandReply move_game(const CommandContext& context, const CommandArgs& args) {
  const auto logger = log::target("tessary");
  const std::string source = args.string("sourcePath");
  const std::string dest = args.string("destPath");
  logger->debug("Command: move_game - {} to {}", quoted_text(source), quoted_text(dest));

  const auto root = context.state->pocket_path.read();
  logger->trace("read pocket path {}", quoted_path(*root));

  const auto source_game = TRY(join_game_path(*root, source));
  const auto dest_game = TRY(join_game_path(*root, dest));
  const auto source_save = TRY(join_game_path(*root, save_path_for_game(source)));
  const auto dest_save = TRY(join_game_path(*root, save_path_for_game(dest)));
  logger->trace("created paths");

  const fs::path dest_folder = dest_game.parent_path();
  // `/` is its own parent and a bare name has an empty one; neither leaves a folder to create.
  if (dest_folder.empty() || dest_folder == dest_game) {
    return std::unexpected(CommandError::text(fmt::format("{} has no parent folder", quoted_path(dest_game))));
  }
  logger->trace("dest is {}", quoted_path(dest_folder));
  TRY(create_folders(dest_folder));
  logger->trace("created dir all {}", quoted_path(dest_game));
  TRY(create_folders(dest_save.parent_path()));
  logger->trace("created save dir all {}", quoted_path(dest_save));

  // Copying a file onto itself and then removing the source would lose the game.
  if (same_file(source_game, dest_game)) {
    return std::unexpected(CommandError::text(
        fmt::format("{} and {} are the same file", quoted_path(source_game), quoted_path(dest_game))));
  }
  // A failed copy returns here, before anything is removed.
  TRY(copy_file_atomically(source_game, dest_game));
  logger->trace("copied {} to {}", quoted_path(source_game), quoted_path(dest_game));

  // Most games have no save, so a failed save copy is no error; but then the
  // source save stays where it is.
  const bool save_moved = !same_file(source_save, dest_save) && copy_file_atomically(source_save, dest_save).has_value();
  logger->trace("copied {} to {}", quoted_path(source_save), quoted_path(dest_save));

  std::error_code error;
  // A source that is already gone sets no error. After a real failure the game exists in both
  // places, and the source save is kept as well.
  fs::remove(source_game, error);
  if (error) return std::unexpected(CommandError(Error::io(error)));
  // The game has moved by now, so a failure to remove the old save is not reported.
  if (save_moved) fs::remove(source_save, error);
  return nlohmann::ordered_json(nullptr);
}

}  // namespace tessary
