/*
 * Opens a card folder, either picked in a dialog or named by the page, and enters the card
 * commands into the table. Both ways end in open_pocket_folder_inner, whose text is the answer,
 * with null standing for no text.
 */
#include "commands/card.h"

#include "commands/move_game.h"
#include "services/app_context.h"
#include "services/card_folder.h"
#include "support/card_path.h"
#include "support/log.h"

namespace tessary {

using nlohmann::ordered_json;

namespace {

ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

}  // namespace

CommandReply open_pocket(const CommandContext& context, const CommandArgs&) {
  log::target("tessary")->debug("Command: open_pocket");
  const auto picked = context.app->pick_folder_blocking();
  // A dialog without a result answers null, and so does a path that is not valid UTF-8, which JSON
  // text requires.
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
