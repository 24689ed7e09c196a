#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace tessary::install_zip {

// Tests made with links followed; any failure counts as "no".
bool has_metadata(const std::filesystem::path& path);
bool is_folder_at(const std::filesystem::path& path);
bool is_file_at(const std::filesystem::path& path);

// A name that can stand as one folder below the card root: not empty, not
// "." or "..", without "/" or "\".
bool is_plain_folder_name(std::string_view name);

// Both paths lead to the same file or folder (same device and inode, links
// followed). Paths that differ only by letter case on a card's file system
// count as the same here, which a comparison of names cannot see.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies `source` over `target` through a temporary file beside the target,
// renamed into place, so a failed copy never leaves a half-written file.
std::expected<void, Error> copy_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace tessary::install_zip
