#pragma once

#include <map>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// open_pocket: asks for a folder and opens it when it is a card.
CommandReply open_pocket(const CommandContext& context, const CommandArgs& args);
// open_pocket_folder {pocketPath}
CommandReply open_pocket_folder(const CommandContext& context, const CommandArgs& args);

// Enters open_pocket, open_pocket_folder and move_game under their names.
void bind_frame_card_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
