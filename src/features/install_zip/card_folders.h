#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace tessary::install_zip {

// Tests made with links followed; any failure counts as "no".
bool is_folder_at(const std::filesystem::path& path);
bool is_file_at(const std::filesystem::path& path);

// A name that can stand as one folder below the card root: not empty, not
// "." or "..", without "/" or "\".
bool is_plain_folder_name(std::string_view name);

// Copies `source` over `target` through a temporary file beside the target,
// renamed into place, so a failed copy never leaves a half-written file.
std::expected<void, Error> copy_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace tessary::install_zip
