/*
 * Packs the chosen saves into one time-named zip archive, then thins out the older archives beside
 * it. The bare file name of the new archive travels as `keep` into both deleting steps, so neither
 * can remove what was just written. Each of those steps lists the folder afresh, so rotation
 * counts what de-duplication left. An error from either is returned to the caller although the new
 * archive is already in place.
 */
#include "features/saves_zip/save_backup.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "features/saves_zip/log.h"
#include "features/saves_zip/save_listing.h"
#include "features/saves_zip/save_paths.h"
#include "support/card_path.h"
#include "support/file_status.h"
#include "support/temporary_files.h"
#include "support/zip_writer.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {


// Given to files and folders alike; a save's own mode is not carried into the archive.
constexpr uint32_t kEntryPermissions = 0755;

// A save that stat cannot reach returns success, so the backup goes on with the others. stat
// follows links, so the target decides the entry's kind and time.
std::expected<void, Error> add_save(zip::ZipWriter& writer, const SavePath& save, const zip::DosDateTime& folder_time) {
  struct stat info {};
  if (::stat(save.full.c_str(), &info) != 0) {
    saves_logger()->error("Save path not found {}", quoted_path(save.full));
    return {};
  }
  // Folders get their time below, but a time that cannot be stored fails either way.
  auto modified = zip::DosDateTime::from_unix_seconds(info.st_mtim.tv_sec);
  if (!modified) return std::unexpected(path_failure("Cannot store the modification time of", save.full, modified.error()));

  std::expected<void, Error> added;
  if (S_ISREG(info.st_mode)) {
    added = writer.add_file(save.entry_name, save.full, {kEntryPermissions, *modified});
  } else {
    added = writer.add_directory(save.entry_name, {kEntryPermissions, folder_time});
  }
  if (!added) return std::unexpected(path_failure("Cannot add", save.full, added.error()));
  return {};
}

std::expected<void, Error> delete_backup(const fs::path& folder, const std::string& name) {
  const fs::path path = folder / name;
  if (::unlink(path.c_str()) != 0) return std::unexpected(path_failure("Cannot delete the backup", path, Error::io(errno)));
  return {};
}

// The archives of this command in the folder, in directory order; any other
// file, even one whose name holds the marker, is left alone.
std::expected<std::vector<SaveFileEntry>, Error> own_backups(const fs::path& backup_folder,
                                                             const std::shared_ptr<SharedHashCache>& cache) {
  auto backups = TRY(list_backup_zips(backup_folder, cache));
  std::erase_if(backups, [](const SaveFileEntry& entry) { return !is_backup_archive_name(entry.filename); });
  return backups;
}

}  // namespace

std::string backup_archive_name(int64_t unix_seconds) {
  return fmt::format("{}{}.zip", kBackupMarker, unix_seconds);
}

bool is_backup_archive_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".zip";
  if (!name.starts_with(kBackupMarker) || !name.ends_with(kSuffix)) return false;
  // all_of is true for an empty range, so a name with no digits would pass without this.
  // "tessary-save-backup__1700.zip" has 29 characters, and 29 - 21 - 4 leaves 4 digits.
  if (name.size() <= kBackupMarker.size() + kSuffix.size()) return false;
  const std::string_view digits = name.substr(kBackupMarker.size(), name.size() - kBackupMarker.size() - kSuffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<fs::path, Error> write_save_backup(const fs::path& saves_root, const fs::path& backup_folder,
                                                 const std::vector<std::string>& save_paths, int64_t now,
                                                 BackupNames& names) {
  std::vector<SavePath> saves;
  saves.reserve(save_paths.size());
  // Every path is resolved before a name is claimed, so a refused path uses up no second.
  for (const auto& text : save_paths) {
    auto save = TRY(join_save_path(saves_root, text));
    saves.push_back(std::move(save));
  }

  // A backup is never replaced, and no name is given twice in a run: the
  // new one takes the first second from now on whose name is free and new.
  int64_t name_seconds = now;
  for (;; ++name_seconds) {
    const fs::path candidate = backup_folder / backup_archive_name(name_seconds);
    // A claim stays even when the file turns out to exist. With `now` 100, a file on disk for 100
    // and 101 given out earlier, the claim of 100 succeeds but the file rules it out, the claim of
    // 101 fails, and 102 is taken.
    if (names.claim(candidate) && !exists(candidate, Links::DontFollow)) break;
  }
  const fs::path target = backup_folder / backup_archive_name(name_seconds);
  // The claim outlives a failure from here on: a retry with the same `now` and registry moves to a
  // later second.
  auto writer = zip::ZipWriter::create(target);
  if (!writer) return std::unexpected(path_failure("Cannot create the backup", target, writer.error()));
  // Unlike a file's own time, a `now` that cannot be stored does not fail the backup; folder
  // entries then get the default time.
  const zip::DosDateTime folder_time = zip::DosDateTime::from_unix_seconds(now).value_or(zip::DosDateTime{});

  // Returning before finish() discards the unfinished archive.
  for (const auto& save : saves) {
    TRY(add_save(*writer, save, folder_time));
  }
  if (auto finished = writer->finish(); !finished) {
    return std::unexpected(path_failure("Cannot write the backup", target, finished.error()));
  }
  return target;
}

std::expected<void, Error> drop_duplicate_backup(const fs::path& backup_folder, const std::string& keep,
                                                 const std::shared_ptr<SharedHashCache>& cache) {
  auto backups = TRY(own_backups(backup_folder, cache));
  // The index size() - 2 below would wrap around with fewer than two backups.
  if (backups.size() < 2) return {};
  std::sort(backups.begin(), backups.end());
  const SaveFileEntry& newest = backups.back();
  const SaveFileEntry& second_newest = backups[backups.size() - 2];
  // Only the newest pair is compared: CRCs 7, 9, 7 from oldest to newest delete nothing.
  if (newest.crc32 != second_newest.crc32) return {};
  // The kept archive may sort below its twin (same time, a shorter name).
  const SaveFileEntry& duplicate = second_newest.filename == keep ? newest : second_newest;
  return delete_backup(backup_folder, duplicate.filename);
}

std::expected<void, Error> rotate_backups(const fs::path& backup_folder, uint64_t max_count, const std::string& keep,
                                          const std::shared_ptr<SharedHashCache>& cache) {
  auto backups = TRY(own_backups(backup_folder, cache));
  if (backups.size() <= max_count) return {};
  // Taken out after the count, so `keep` still counts towards the limit: with `max_count` 3 and
  // four backups, the oldest of the other three goes.
  std::erase_if(backups, [&](const SaveFileEntry& entry) { return entry.filename == keep; });
  // Reached when `max_count` is 0 and `keep` is the only backup; min_element would give an end
  // iterator that must not be dereferenced.
  if (backups.empty()) return {};
  // min_element keeps the first of equal times, in directory order.
  const auto oldest = std::min_element(backups.begin(), backups.end(), [](const auto& a, const auto& b) {
    return a.last_modified < b.last_modified;
  });
  return delete_backup(backup_folder, oldest->filename);
}

std::expected<void, Error> backup_saves(const fs::path& saves_root, const fs::path& backup_folder,
                                        const std::vector<std::string>& save_paths, uint64_t max_count,
                                        const std::shared_ptr<SharedHashCache>& cache, int64_t now,
                                        BackupNames& names) {
  remove_stale_temporaries(backup_folder, false);
  auto written = TRY(write_save_backup(saves_root, backup_folder, save_paths, now, names));
  const std::string keep = written.filename().native();
  // Must come before rotation: with `max_count` 3 and three older backups, an unchanged new one
  // makes four, its twin goes, and rotation then finds three and deletes nothing.
  if (auto dropped = drop_duplicate_backup(backup_folder, keep, cache); !dropped) return dropped;
  return rotate_backups(backup_folder, max_count, keep, cache);
}

}  // namespace tessary
