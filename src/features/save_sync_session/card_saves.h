#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "support/error.h"

namespace tessary::save_sync_session {

// Where the card is now: empty while no card is open.
using CardRoot = std::function<std::filesystem::path()>;

// A card path of a copy: absolute, inside the card's "Saves" folder, and
// leading nowhere else through a link.
std::expected<std::filesystem::path, Error> saves_file_path(const std::filesystem::path& card_root,
                                                            std::string_view argument);

}  // namespace tessary::save_sync_session
