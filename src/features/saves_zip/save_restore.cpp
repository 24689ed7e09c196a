#include "features/saves_zip/save_restore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "features/saves_zip/save_paths.h"
#include "support/atomic_file.h"
#include "support/card_path.h"
#include "support/unique_fd.h"
#include "support/zip_reader.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

// Far beyond the saves of any card, far below what fills a disk.
constexpr uint64_t kMostBytesInABackup = uint64_t{1} << 30;
// Deflate cannot pass 1032:1; above this an entry is no save, whatever its method.
constexpr uint64_t kLargestRatio = 2048;
constexpr uint64_t kSmallestRatioChecked = uint64_t{1} << 20;

// The reader, or its own error for bytes that are no zip archive.
using ReadArchive = std::expected<zip::ZipReader, Error>;

// Opens the backup for its directory. Nothing there gives nullopt unless
// `missing_is_error`; a folder or an unreadable file is an error.
std::expected<std::optional<ReadArchive>, Error> open_backup(const fs::path& zip_path, bool missing_is_error) {
  struct stat info {};
  if (::stat(zip_path.c_str(), &info) != 0 && !missing_is_error) return std::nullopt;
  const UniqueFd probe(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (probe.get() < 0) return std::unexpected(path_failure("Cannot read the backup", zip_path, Error::io(errno)));
  if (::fstat(probe.get(), &info) != 0) {
    return std::unexpected(path_failure("Cannot read the backup", zip_path, Error::io(errno)));
  }
  if (S_ISDIR(info.st_mode)) return std::unexpected(path_failure("Cannot read the backup", zip_path, Error::io(EISDIR)));
  return zip::ZipReader::open(zip_path);
}

// A save backup holds saves: an archive that declares far more, or an entry
// packed tighter than any real save, is refused before anything is read.
std::expected<void, Error> check_declared_sizes(const zip::ZipReader& archive, const fs::path& zip_path) {
  uint64_t total = 0;
  for (const zip::ZipEntry& entry : archive.entries()) total += std::min(entry.size, kMostBytesInABackup + 1);
  if (total > kMostBytesInABackup) {
    return std::unexpected(Error::message(
        fmt::format("Refusing the backup {}: its entries would unpack to more than the {} bytes a save backup can hold",
                    quoted_path(zip_path), kMostBytesInABackup)));
  }
  for (const zip::ZipEntry& entry : archive.entries()) {
    if (entry.size > kSmallestRatioChecked && entry.size / std::max<uint64_t>(entry.compressed_size, 1) > kLargestRatio) {
      return std::unexpected(Error::message(
          fmt::format("Refusing the backup {}: its entry {} would unpack {} bytes from {}", quoted_path(zip_path),
                      quoted_text(entry.name), entry.size, entry.compressed_size)));
    }
  }
  return {};
}

// What unpacking the archive into a folder would leave there: one file per
// path (a later entry of the same path replaces an earlier one), by path.
struct Unpacked {
  std::vector<std::string> order;                       // file paths, first appearance first
  std::map<std::string, const zip::ZipEntry*> files;    // links included, as they take the name
};

std::expected<Unpacked, Error> unpacked_files(const zip::ZipReader& archive) {
  Unpacked unpacked;
  std::set<std::string> folders;
  for (const zip::ZipEntry& entry : archive.entries()) {
    auto path = zip::enclosed_name(entry.name);
    if (!path) return std::unexpected(Error::message("Cannot extract the backup: " + path.error().text()));
    if (path->empty()) continue;
    for (size_t slash = path->find('/'); slash != std::string::npos; slash = path->find('/', slash + 1)) {
      folders.insert(path->substr(0, slash));
    }
    if (entry.is_directory) {
      folders.insert(*path);
      continue;
    }
    if (!unpacked.files.contains(*path)) unpacked.order.push_back(*path);
    unpacked.files[*path] = &entry;
  }
  for (const auto& path : unpacked.order) {
    if (folders.contains(path)) {
      return std::unexpected(
          Error::message(fmt::format("Cannot extract the backup: {} is both a file and a folder", quoted_text(path))));
    }
  }
  return unpacked;
}

std::expected<uint32_t, Error> recordable_time(const zip::ZipEntry& entry) {
  if (entry.modified < 0 || entry.modified > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(Error::message(
        fmt::format("The modification time of {} lies outside 1970 to 2106", quoted_text(entry.name))));
  }
  return static_cast<uint32_t>(entry.modified);
}

// The unpacked path that a save named relative to "Saves" would be found at:
// split at "/" only, as a folder is. A "\" in it matches no unpacked file,
// since unpacking splits names at "\" too.
std::optional<std::string> unpacked_path_of(std::string_view relative) {
  if (relative.find('\\') != std::string_view::npos) return std::nullopt;
  auto path = zip::enclosed_name(relative);
  if (!path || path->empty()) return std::nullopt;
  return *path;
}

std::expected<void, Error> put_in_place(const zip::ZipReader& archive, const zip::ZipEntry& entry,
                                        const fs::path& destination) {
  struct stat old {};
  const bool replaces = ::stat(destination.c_str(), &old) == 0;
  auto file = AtomicFile::create(destination);
  if (!file) return std::unexpected(path_failure("Cannot write", destination, file.error()));
  // The restored save keeps the permissions of the one it replaces.
  if (replaces && ::fchmod(file->fd(), old.st_mode & 07777) != 0) {
    return std::unexpected(path_failure("Cannot write", destination, Error::io(errno)));
  }
  auto streamed = archive.stream(entry, [&](std::span<const uint8_t> bytes) { return file->append(bytes); });
  if (!streamed) return std::unexpected(Error::message("Cannot extract the backup: " + streamed.error().text()));
  if (auto placed = std::move(*file).commit(); !placed) {
    return std::unexpected(path_failure("Cannot write", destination, placed.error()));
  }
  return {};
}

}  // namespace

std::expected<std::vector<SaveFileEntry>, Error> list_saves_in_backup(const fs::path& zip_path) {
  auto opened = TRY(open_backup(zip_path, false));
  // A backup cut short before its central directory lists as empty.
  if (!opened || !*opened) return std::vector<SaveFileEntry>{};
  const zip::ZipReader& archive = **opened;
  TRY(check_declared_sizes(archive, zip_path));
  auto unpacked = TRY(unpacked_files(archive));

  std::vector<SaveFileEntry> saves;
  for (const std::string& path : unpacked.order) {
    const zip::ZipEntry& entry = *unpacked.files.at(path);
    if (entry.is_symlink) continue;
    auto time = TRY(recordable_time(entry));
    saves.push_back(SaveFileEntry{time, entry.crc32, "/" + path});
  }
  return saves;
}

std::expected<void, Error> restore_save_from_backup(const fs::path& zip_path, const fs::path& saves_root,
                                                    std::string_view file_path) {
  // Checked first, so that a path leaving "Saves" reads nothing.
  auto save = TRY(join_save_path(saves_root, file_path));

  auto opened = open_backup(zip_path, true);
  if (!opened) return std::unexpected(opened.error());
  auto& archive = **opened;
  if (!archive) return std::unexpected(path_failure("Cannot open the backup", zip_path, archive.error()));
  TRY(check_declared_sizes(*archive, zip_path));
  auto unpacked = TRY(unpacked_files(*archive));

  const auto path = unpacked_path_of(save.entry_name);
  const auto found = path ? unpacked.files.find(*path) : unpacked.files.end();
  if (found == unpacked.files.end() || found->second->is_symlink) {
    return std::unexpected(Error::message(
        fmt::format("The backup {} holds no save {}", quoted_path(zip_path), quoted_text(save.entry_name))));
  }
  std::error_code code;
  fs::create_directories(save.full.parent_path(), code);
  if (code) return std::unexpected(path_failure("Cannot create the folder", save.full.parent_path(), Error::io(code)));
  return put_in_place(*archive, *found->second, save.full);
}

}  // namespace tessary
