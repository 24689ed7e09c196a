#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/hash_cache.h"
#include "saves_zip/save_file_entry.h"
#include "support/error.h"
#include "support/zip_reader.h"

namespace tessary {

// Any file whose name holds this counts as a backup archive.
inline constexpr std::string_view kBackupMarker = "tessary-save-backup__";

// The entry of one file below `root`: its time, its CRC-32 (through the
// cache when one is given) and its path below root with the leading "/".
// Fails when the time lies outside 0 to 4294967295 seconds or a path is not UTF-8.
std::expected<SaveFileEntry, Error> save_file_entry_for(const std::filesystem::path& file,
                                                        const std::filesystem::path& root,
                                                        const std::shared_ptr<SharedHashCache>& cache);

// Every regular file in the tree under `root` (folders and links skipped), in
// walk order; hashed on several threads. A folder that cannot be read ends the
// walk quietly with what was found; a missing root gives an empty list.
std::expected<std::vector<SaveFileEntry>, Error> list_save_files(const std::filesystem::path& root,
                                                                 const std::shared_ptr<SharedHashCache>& cache);

// The backup archives directly in `folder`, in directory order, one after
// the other; nothing when the folder does not exist.
std::expected<std::vector<SaveFileEntry>, Error> list_backup_zips(const std::filesystem::path& folder,
                                                                  const std::shared_ptr<SharedHashCache>& cache);

// Extracts every entry under `folder`; an entry whose path would leave it
// refuses the archive before anything is written.
std::expected<void, Error> extract_saves_zip_blocking(const zip::ZipReader& archive, const std::filesystem::path& folder);

}  // namespace tessary
