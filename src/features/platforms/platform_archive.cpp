/*
 * Archives platforms by renaming their JSON files between two folders. archive_unarchive first
 * checks the ids of both lists, then makes the archive folder, then moves the archive list and
 * after it the unarchive list. An id in both lists therefore ends up back in the platforms folder.
 */
#include "features/platforms/platform_archive.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "features/platforms/log.h"
#include "support/card_path.h"

namespace tessary::platforms {

namespace fs = std::filesystem;

namespace {

// An id names a file inside the folder: it may not climb out of it or reach into another.
bool is_plain_file_name(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The length 3 is needed to include the zero byte, where a plain literal would end. An id
  // holding one would be cut short by c_str() in the rename.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// True when moved, false when there was nothing to move.
std::expected<bool, Error> move_platform_file(const fs::path& from, const fs::path& to, const std::string& id) {
  const std::string name = id + ".json";
  if (std::rename((from / name).c_str(), (to / name).c_str()) == 0) return true;
  // A missing target folder gives ENOENT too and would pass as nothing to move, which is why the
  // archive folder is made before the first move.
  if (errno == ENOENT) return false;
  return std::unexpected(Error::io(errno));
}

}  // namespace

std::expected<void, Error> archive_unarchive(const fs::path& platforms, const fs::path& archived,
                                             const std::vector<std::string>& archive,
                                             const std::vector<std::string>& unarchive) {
  for (const auto* ids : {&archive, &unarchive}) {
    for (const auto& id : *ids) {
      if (!is_plain_file_name(id)) {
        return std::unexpected(Error::message(fmt::format("Platform id {} is not a plain file name", quoted_text(id))));
      }
    }
  }
  std::error_code error;
  fs::create_directories(archived, error);
  if (error) return std::unexpected(Error::io(error));

  for (const auto& id : archive) {
    auto moved = TRY(move_platform_file(platforms, archived, id));
    if (moved) logger()->debug("Archived platform: {}", id);
  }
  for (const auto& id : unarchive) {
    auto moved = TRY(move_platform_file(archived, platforms, id));
    if (moved) logger()->debug("Unarchived platform: {}", id);
  }
  return {};
}

}  // namespace tessary::platforms
