#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "features/saves_zip/backup_names.h"
#include "services/hash_cache.h"
#include "support/error.h"

namespace tessary {

// "tessary-save-backup__<seconds>.zip".
std::string backup_archive_name(int64_t unix_seconds);

// Whether a file name is one of those: the marker, one or more digits, ".zip".
// Only such files are de-duplicated and rotated.
bool is_backup_archive_name(std::string_view name);

// Writes a new backup of the given saves (paths relative to `saves_root`)
// into `backup_folder` under the name for `now`, or for the first later
// second whose name is free and was not given out before in this run, and
// returns its path. Files become Deflate
// entries with their own times, folders empty entries with the time `now`;
// saves that do not exist are logged and left out. Every path is checked
// before anything is written, and a failure while writing leaves the folder
// as it was. An existing file is never replaced. The folder is not created.
std::expected<std::filesystem::path, Error> write_save_backup(const std::filesystem::path& saves_root,
                                                              const std::filesystem::path& backup_folder,
                                                              const std::vector<std::string>& save_paths,
                                                              int64_t now, BackupNames& names);

// When the two newest backups (by time, CRC-32, name) have the same CRC-32,
// deletes the older of the two, or the other one when the older is `keep`
// (the file name of the archive just written).
std::expected<void, Error> drop_duplicate_backup(const std::filesystem::path& backup_folder, const std::string& keep,
                                                 const std::shared_ptr<SharedHashCache>& cache);

// When the folder holds more than `max_count` backups, deletes the oldest
// one other than `keep` (the first in directory order among equal times),
// one per call; `keep` itself is never deleted, whatever `max_count`.
std::expected<void, Error> rotate_backups(const std::filesystem::path& backup_folder, uint64_t max_count,
                                          const std::string& keep, const std::shared_ptr<SharedHashCache>& cache);

// The whole backup: stale temporary files of ours in the folder removed,
// then write, de-duplicate, rotate.
std::expected<void, Error> backup_saves(const std::filesystem::path& saves_root,
                                        const std::filesystem::path& backup_folder,
                                        const std::vector<std::string>& save_paths, uint64_t max_count,
                                        const std::shared_ptr<SharedHashCache>& cache, int64_t now,
                                        BackupNames& names);

}  // namespace tessary
