#include "features/saves_zip/save_listing.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <thread>

#include "features/saves_zip/log.h"
#include "features/saves_zip/save_paths.h"
#include "support/card_path.h"
#include "support/digest.h"
#include "support/folder_walk.h"
#include "support/run_bounded.h"
#include "support/temporary_files.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {


// The file's stamp, with a modification time the entry can record.
// The path is made a path only for a message: a listing of unchanged saves
// is mostly this call.
std::expected<FileStamp, Error> recordable_stamp(std::string_view path, const struct stat& info) {
  const auto seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  if (seconds < 0 || seconds > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(Error::message(
        fmt::format("The modification time of {} lies outside 1970 to 2106", quoted_path(fs::path(path)))));
  }
  return FileStamp::of(info);
}

void log_left_out(size_t count, const fs::path& folder) {
  if (count == 0) return;
  saves_logger()->warn("Left {} files out of the listing of {}: their paths are not valid UTF-8", count,
                       quoted_path(folder));
}

// One save on its way into the listing.
struct Save {
  std::string path;
  std::expected<FileStamp, Error> stamp = FileStamp{};
  std::optional<std::expected<uint32_t, Error>> crc;
};

// The CRC-32 of every save whose stamp was read: hits under one read lock,
// misses hashed in parallel with no lock held, stored under one write lock.
void checksum_all(std::vector<Save>& saves, const std::shared_ptr<SharedHashCache>& cache) {
  std::chrono::system_clock::time_point hashed_from;
  if (cache) {
    auto guard = cache->read();
    for (Save& save : saves) {
      if (!save.stamp) continue;
      if (auto hit = guard->find_crc32(save.path, *save.stamp)) save.crc = *hit;
    }
    hashed_from = guard->now();
  }
  std::vector<Save*> misses;
  for (Save& save : saves) {
    if (save.stamp && !save.crc) misses.push_back(&save);
  }
  run_bounded(misses.size(), std::thread::hardware_concurrency(), [&](size_t i) {
    auto crc = digest::crc32_file(misses[i]->path);
    misses[i]->crc = crc ? std::expected<uint32_t, Error>(*crc)
                         : std::unexpected(path_failure("Cannot hash", misses[i]->path, crc.error()));
  });
  if (!cache || misses.empty()) return;
  auto guard = cache->write();
  for (const Save* save : misses) {
    if (save->crc->has_value()) guard->store_crc32(save->path, *save->stamp, **save->crc, hashed_from);
  }
}

}  // namespace

std::expected<std::vector<SaveFileEntry>, Error> list_save_files(const fs::path& root,
                                                                 const std::shared_ptr<SharedHashCache>& cache) {
  std::vector<Save> saves;
  size_t not_utf8 = 0;
  // The kinds come from the folder listing: no metadata read per folder or link.
  walk_folder(root, [&](const WalkEntry& entry) {
    if (entry.kind != EntryKind::File || is_temporary_name(entry.name)) return WalkStep::Continue;
    if (!is_valid_utf8(entry.path)) {
      ++not_utf8;
      return WalkStep::Continue;
    }
    // Read with the folder open: no walk of the whole path per file, and no
    // thread to wait for, as a listing of unchanged saves is mostly this.
    Save save{std::string(entry.path), FileStamp{}, std::nullopt};
    struct stat info {};
    const char* name = save.path.c_str() + (save.path.size() - entry.name.size());
    if (::fstatat(entry.folder_fd, name, &info, 0) != 0) {
      save.stamp = std::unexpected(path_failure("Cannot read", save.path, Error::io(errno)));
    } else {
      save.stamp = recordable_stamp(save.path, info);
    }
    saves.push_back(std::move(save));
    return WalkStep::Continue;
  });
  log_left_out(not_utf8, root);
  checksum_all(saves, cache);

  const std::string& root_text = root.native();
  std::vector<SaveFileEntry> entries;
  entries.reserve(saves.size());
  for (Save& save : saves) {
    if (!save.stamp) return std::unexpected(save.stamp.error());
    if (!*save.crc) return std::unexpected(save.crc->error());
    // Only the leading root is cut: a folder below that repeats the root's
    // text keeps its name.
    entries.push_back(SaveFileEntry{static_cast<uint32_t>(save.stamp->mtime_secs()), **save.crc,
                                    save.path.substr(root_text.size())});
  }
  return entries;
}

std::expected<std::vector<SaveFileEntry>, Error> list_backup_zips(const fs::path& folder,
                                                                  const std::shared_ptr<SharedHashCache>& cache) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::vector<SaveFileEntry>{};
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::unexpected(path_failure("Cannot list the backup folder", folder, Error::io(error)));

  std::vector<SaveFileEntry> backups;
  size_t not_utf8 = 0;
  // An error while reading further entries ends the listing with what was found.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().native();
    if (name.find(kBackupMarker) == std::string::npos || is_temporary_name(name)) continue;
    if (!is_valid_utf8(name)) {
      ++not_utf8;
      continue;
    }
    const fs::path path = folder / name;
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(path_failure("Cannot read", path, Error::io(errno)));
    // Only plain files are backups: a folder of that name is someone else's.
    if (!S_ISREG(info.st_mode)) continue;
    auto stamp = TRY(recordable_stamp(path.native(), info));
    auto crc = crc32_for_file(path, stamp, cache);
    if (!crc) return std::unexpected(path_failure("Cannot hash", path, crc.error()));
    backups.push_back({static_cast<uint32_t>(stamp.mtime_secs()), *crc, name});
  }
  log_left_out(not_utf8, folder);
  return backups;
}

}  // namespace tessary
