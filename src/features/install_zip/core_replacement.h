#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "features/core_json_files/core_json.h"
#include "features/install_zip/payloads.h"
#include "features/install_zip/updaters_json.h"
#include "support/card_path.h"
#include "support/error.h"

namespace tessary::install_zip {

enum class Transfer {
  Move,  // copy each file, then remove it from the source
  Copy,  // leave the source as it is: another core still uses it
};

// Takes every regular file below `source` to the same place below
// `destination`, file by file, overwriting what is there. Nothing for a
// missing source, or when both name the same folder. Folders stay behind.
std::expected<void, Error> move_folder_files(const std::filesystem::path& source,
                                             const std::filesystem::path& destination,
                                             Transfer how = Transfer::Move);

// Asks once whether the installed cores among `previous` may be replaced by
// `new_core`; if so, moves each one's assets, saves and settings into the new
// core's folders and removes its folder under "Cores". A platform's shared
// "common" folders that other installed cores use are copied instead.
std::expected<void, Error> replace_previous_cores(ZipInstallPage& page, const CardFolders& card,
                                                  const CoreSummary& new_core,
                                                  const std::vector<CoreUpdateDetails>& previous);

}  // namespace tessary::install_zip
