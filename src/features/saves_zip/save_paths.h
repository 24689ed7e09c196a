#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tessary {

// The card's "Saves" folder; refused while no card is open.
std::expected<std::filesystem::path, Error> saves_root_of(const std::filesystem::path& card_root);

// A save named relative to "Saves" (leading "/" and "\" ignored), as a zip
// entry name and as the file on the card.
struct SavePath {
  std::string entry_name;  // the trimmed text, separators as given
  std::filesystem::path full;
};

// Refuses a save path that names "Saves" itself or could leave it: a ".."
// part (split at "/" and at "\", as the zip reader splits entry names), a NUL
// or a link that leads out.
std::expected<SavePath, Error> join_save_path(const std::filesystem::path& saves_root, std::string_view text);

// A failed step on one file: "<what> "<path>": <cause>".
Error path_failure(std::string_view what, const std::filesystem::path& path, const Error& cause);

}  // namespace tessary
