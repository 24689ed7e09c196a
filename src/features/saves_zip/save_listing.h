#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "features/saves_zip/save_file_entry.h"
#include "services/hash_cache.h"
#include "support/error.h"

namespace tessary {

// Any file whose name holds this counts as a backup archive.
inline constexpr std::string_view kBackupMarker = "tessary-save-backup__";

// Every regular file in the tree under `root` (folders, links and our
// temporary files skipped), in walk order, each with its time, its CRC-32
// (through the cache when one is given) and its path below root with the
// leading "/". Files are hashed on several threads. A folder that cannot be
// read ends the walk quietly with what was found; a missing root gives an
// empty list. A file whose path is not UTF-8 is left out and logged; a time
// outside 0 to 4294967295 seconds fails the listing.
std::expected<std::vector<SaveFileEntry>, Error> list_save_files(const std::filesystem::path& root,
                                                                 const std::shared_ptr<SharedHashCache>& cache);

// The backup archives directly in `folder`: regular files whose name holds
// the marker, in directory order, one after the other; nothing when the
// folder does not exist. Names that are not UTF-8 are left out and logged.
std::expected<std::vector<SaveFileEntry>, Error> list_backup_zips(const std::filesystem::path& folder,
                                                                  const std::shared_ptr<SharedHashCache>& cache);

}  // namespace tessary
