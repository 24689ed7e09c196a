#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/install_zip/payloads.h"
#include "support/card_path.h"
#include "support/error.h"
#include "support/zip_reader.h"

namespace tessary::install_zip {

// Refuses an archive holding an entry whose name is absolute or has a ".."
// part, or that is a symbolic link: such an archive is never probed or unpacked.
std::expected<void, Error> check_entries_are_plain(const zip::ZipReader& archive);

// A chosen path as a relative path with plain parts ("/" and "\" both
// separate, "." and empty parts dropped); nothing for an absolute path or
// one with a ".." part.
std::optional<std::filesystem::path> plain_relative_path(std::string_view path);

// "Platforms/<name>.json" with <name> archived as "Platforms/_archive/<name>.json":
// the archived place; otherwise nothing.
std::optional<std::filesystem::path> archived_platform_path(const CardFolders& card,
                                                             const std::filesystem::path& relative);

// How the question shows one entry: its name as stored, and whether the card
// holds it (a top-level platform file counts when its archived copy is there).
InstallZipFile zip_entry_target(const CardFolders& card, const zip::ZipEntry& entry);

// Every entry below `folder` (the folder itself included, files and folders
// alike) whose own name is exactly `name`, depth first in listing order.
// Links are listed but not entered; unreadable entries are passed over.
std::vector<std::filesystem::path> find_files_named(const std::filesystem::path& folder, std::string_view name);

// The folder of every path whose last part is exactly "core.json", in order
// (the empty path for a bare "core.json").
std::vector<std::filesystem::path> find_core_json_entry(const std::vector<std::filesystem::path>& paths);

}  // namespace tessary::install_zip
