#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "support/card_path.h"
#include "support/error.h"

namespace tessary::core_updates {

// Puts a core zip's card folders ("Cores", "Assets", "Presets", "Settings",
// "Platforms", in any letter case) onto the card. Everything else at the top,
// "__MACOSX" and ".DS_Store" entries and hidden files are left out, and an
// entry whose name is absolute or has a ".." part is never written. Entries
// are first unpacked into a hidden folder on the card and renamed into place
// only once all of them are out, so an unreadable zip changes nothing. When
// updating with `retain_platform_files`, a "Platforms/" file the card already
// has is kept. Blocks the thread.
std::expected<void, Error> extract_core_zip_blocking(std::vector<uint8_t> zip_bytes, const CardFolders& card,
                                                     bool is_update, bool retain_platform_files);

}  // namespace tessary::core_updates
