#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/command_context.h"

namespace tessary {

// A card root holds "Analogue_Pocket.json", "Assets" and "Cores" (files or
// folders, links followed); looked up in that order, stopping at the first
// one missing.
bool is_pocket_root(const std::filesystem::path& folder);

// Makes `folder` the card root when it is one and watches it. Gives the
// stored root text (exactly as given), or nothing when it is not a card.
std::optional<std::string> open_pocket_folder_inner(TessaryState& state, platform::Application& app,
                                                    const std::string& folder);

CommandReply open_pocket(const CommandContext& context, const CommandArgs& args);
CommandReply open_pocket_folder(const CommandContext& context, const CommandArgs& args);

// Enters open_pocket, open_pocket_folder and move_game under their names.
void bind_frame_card_commands(std::map<std::string, CommandBody>& table);

}  // namespace tessary
