#pragma once

#include <filesystem>
#include <string>

#include "commands/command_context.h"

namespace tessary {

// Where the save of a game lives: the first "Assets" in the path's text
// becomes "Saves" and the extension becomes "sav".
std::filesystem::path save_path_for_game(const std::string& game_path);

// Moves a game file, and its save where there is one, to another card path.
CommandReply move_game(const CommandContext& context, const CommandArgs& args);

}  // namespace tessary
