#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "features/required_files/records.h"
#include "services/hash_cache.h"
#include "services/progress_tracker.h"
#include "support/error.h"

namespace tessary::required_files {

// Decides each file's status from the card, the root copies (matched by
// name) and the archive items (matched by name, parent folder first). A card
// file is hashed only where a comparison needs it: MD5 against a root copy,
// else CRC-32 against an archive item. Each file sends two progress events:
// "data_slot" with its name, then one unit on the tracker's last stage.
std::expected<std::vector<DataSlotFile>, Error> compute_file_statuses(std::vector<DataSlotFile> files,
                                                                      std::vector<RawMetadataItem> archive_items,
                                                                      std::vector<RootFile> root_files,
                                                                      ProgressTracker progress,
                                                                      const std::filesystem::path& card_root,
                                                                      const std::shared_ptr<SharedHashCache>& hash_cache);

}  // namespace tessary::required_files
