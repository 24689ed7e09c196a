#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/root_files/root_file.h"
#include "services/hash_cache.h"
#include "support/error.h"

namespace tessary::root_files {

// The candidate copies of required files at the card root, in listing order:
// every plain file whose extension is in `extensions` (all extensions when
// none are given; compared exactly), and the first entry not beginning with
// "." of every ".zip" file (filtered by the entry's own extension when it has
// one). Loose files are hashed through the cache; a zip's entry is hashed by
// streaming it out of the zip, its CRC-32 is the one the zip records. A zip
// that cannot be read is logged and skipped; any other failure ends the scan.
std::expected<std::vector<RootFile>, Error> scan_root_files(const std::optional<std::vector<std::string>>& extensions,
                                                            const std::filesystem::path& root,
                                                            const std::shared_ptr<SharedHashCache>& hash_cache);

}  // namespace tessary::root_files
