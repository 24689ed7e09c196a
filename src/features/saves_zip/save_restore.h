#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "features/saves_zip/save_file_entry.h"
#include "support/error.h"

namespace tessary {

// The saves in a backup archive, as list_saves_in_zip answers them: one per
// file it would unpack, with the time and CRC-32 its directory records and
// its path with a leading "/". Read from the central directory alone;
// nothing is unpacked. Nothing for a missing file or one that is not a zip
// archive; an archive whose declared sizes no save backup comes near is refused.
std::expected<std::vector<SaveFileEntry>, Error> list_saves_in_backup(const std::filesystem::path& zip_path);

// Puts the save `file_path` (as list_saves_in_backup names it) of the backup
// in place under `saves_root`, creating missing folders; only that entry is
// unpacked. The old save is replaced as a whole (AtomicFile) and keeps its
// permissions.
std::expected<void, Error> restore_save_from_backup(const std::filesystem::path& zip_path,
                                                    const std::filesystem::path& saves_root,
                                                    std::string_view file_path);

}  // namespace tessary
