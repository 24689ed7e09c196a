#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "support/error.h"

namespace tessary::save_sync_session {

// What a session needs of the card: where it is now, and how a file there is
// replaced whole (through a temporary file renamed into place).
struct CardAccess {
  std::function<std::filesystem::path()> card_root;  // empty while no card is open
  std::function<std::expected<void, Error>(const std::filesystem::path&, std::span<const uint8_t>)> replace_file;
};

// A card path of a copy: absolute, inside the card's "Saves" folder, and
// leading nowhere else through a link.
std::expected<std::filesystem::path, Error> saves_file_path(const std::filesystem::path& card_root,
                                                            std::string_view argument);

}  // namespace tessary::save_sync_session
