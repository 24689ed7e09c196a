/*
 * Decides whether a folder is a card and makes it the root that other commands work on. Both open
 * commands, one fed by the folder picker and one by an argument, go through
 * open_pocket_folder_inner, which checks the folder, replaces state.pocket_path under its write
 * lock and then sets the watch. The reply is the stored path text or JSON null.
 */
#include "app/card_folder.h"

#include <sys/stat.h>

#include "app/card_watchers.h"
#include "app/move_game.h"
#include "platform/application.h"
#include "support/card_path.h"
#include "support/log.h"

namespace tessary {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// A stat that fails for whatever reason reads as absent, so a dangling link gives false.
bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

}  // namespace

bool is_pocket_root(const fs::path& folder) {
  for (const char* entry : {"Analogue_Pocket.json", "Assets", "Cores"}) {
    if (!entry_exists(folder / entry)) return false;
  }
  return true;
}

std::optional<std::string> open_pocket_folder_inner(TessaryState& state, platform::Application& app,
                                                    const std::string& folder) {
  log::target("tessary")->debug("Command: open_pocket_folder {}", folder);
  const fs::path root(folder);
  // Tested before the lock is taken, so a refused folder leaves the earlier root and its watch in
  // place.
  if (!is_pocket_root(root)) return std::nullopt;

  // Waits for the card commands that are running on the earlier root.
  auto pocket_path = state.pocket_path.write();
  *pocket_path = root;
  // Still under the write lock, so two opens at once cannot pair the root of one with the watch of
  // the other.
  watch_pocket_connection(app, root);
  return pocket_path->string();
}

CommandReply open_pocket(const CommandContext& context, const CommandArgs&) {
  log::target("tessary")->debug("Command: open_pocket");
  const auto picked = context.app->pick_folder_blocking();
  // A cancelled picker answers null, not an error. Text that is not UTF-8 is refused because a
  // JSON string cannot carry it.
  if (!picked || picked->empty() || !is_valid_utf8(*picked)) return ordered_json(nullptr);
  return text_or_null(open_pocket_folder_inner(*context.state, *context.app, *picked));
}

CommandReply open_pocket_folder(const CommandContext& context, const CommandArgs& args) {
  return text_or_null(open_pocket_folder_inner(*context.state, *context.app, args.string("pocketPath")));
}

void bind_frame_card_commands(std::map<std::string, CommandBody>& table) {
  table["open_pocket"] = open_pocket;
  table["open_pocket_folder"] = open_pocket_folder;
  table["move_game"] = move_game;
}

}  // namespace tessary
