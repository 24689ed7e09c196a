#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "saves_zip/save_file_entry.h"
#include "support/error.h"

namespace tessary {

// The saves listed in a backup archive, as list_saves_in_zip answers them:
// nothing for a missing file or one that is not a zip archive.
std::expected<std::vector<SaveFileEntry>, Error> list_saves_in_backup(const std::filesystem::path& zip_path);

// Extracts the backup into a temporary folder and puts the save `file_path`
// (as list_saves_in_backup names it) in place under `saves_root`, creating
// missing folders. The old save is replaced through a temporary file beside
// it and a rename, so a failure never leaves it half-written.
std::expected<void, Error> restore_save_from_backup(const std::filesystem::path& zip_path,
                                                    const std::filesystem::path& saves_root,
                                                    std::string_view file_path);

}  // namespace tessary
