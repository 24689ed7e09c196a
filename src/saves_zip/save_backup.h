#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/hash_cache.h"
#include "support/error.h"

namespace tessary {

// "tessary-save-backup__<seconds>.zip".
std::string backup_archive_name(int64_t unix_seconds);

// Writes a new backup of the given saves (paths relative to `saves_root`)
// into `backup_folder` under the name for `now`, and returns its path. Files
// become Deflate entries with their own times, folders empty entries with
// the time `now`; saves that do not exist are logged and left out. Every
// path is checked before anything is written, and a failure while writing
// leaves the folder as it was, so a backup of the same second is never
// replaced by a partial one. The folder is not created.
std::expected<std::filesystem::path, Error> write_save_backup(const std::filesystem::path& saves_root,
                                                              const std::filesystem::path& backup_folder,
                                                              const std::vector<std::string>& save_paths,
                                                              int64_t now);

// When the two newest backups (by time, CRC-32, name) have the same CRC-32,
// deletes the older of the two.
std::expected<void, Error> drop_duplicate_backup(const std::filesystem::path& backup_folder,
                                                 const std::shared_ptr<SharedHashCache>& cache);

// When the folder holds more than `max_count` backups, deletes the oldest
// one (the first in directory order among equal times), one per call.
std::expected<void, Error> rotate_backups(const std::filesystem::path& backup_folder, uint64_t max_count,
                                          const std::shared_ptr<SharedHashCache>& cache);

// The whole backup: write, de-duplicate, rotate.
std::expected<void, Error> backup_saves(const std::filesystem::path& saves_root,
                                        const std::filesystem::path& backup_folder,
                                        const std::vector<std::string>& save_paths, uint64_t max_count,
                                        const std::shared_ptr<SharedHashCache>& cache, int64_t now);

}  // namespace tessary
