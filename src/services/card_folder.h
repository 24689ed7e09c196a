#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "services/tessary_state.h"

namespace tessary {

class AppContext;
// A card root holds "Analogue_Pocket.json", "Assets" and "Cores" (files or
// folders, links followed); looked up in that order, stopping at the first
// one missing.
bool is_pocket_root(const std::filesystem::path& folder);

// Makes `folder` the card root when it is one and watches it. Gives the
// stored root text (exactly as given), or nothing when it is not a card.
std::optional<std::string> open_pocket_folder_inner(TessaryState& state, AppContext& app,
                                                    const std::string& folder);

}  // namespace tessary
