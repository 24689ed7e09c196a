/*
 * Lists the saves inside a backup and puts a single one back in place. Both operations load the
 * archive into memory and extract all of it into a temporary folder, which is deleted when the
 * function returns. Listing then runs the ordinary save listing over that folder, while restoring
 * picks one extracted file and copies it over the live save. Listing treats an absent or
 * unreadable archive format as an empty backup; restoring reports either as an error.
 */
#include "saves_zip/save_restore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "saves_zip/save_file_entry.h"
#include "saves_zip/save_listing.h"
#include "saves_zip/save_paths.h"
#include "saves_zip/saves_temp_folder.h"
#include "support/card_path.h"
#include "support/random_name.h"
#include "support/unique_fd.h"
#include "support/zip_reader.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

Error failure(std::string_view what, const fs::path& path, const Error& cause) {
  return Error::message(fmt::format("{} {}: {}", what, quoted_path(path), cause.text()));
}

// Reads until read returns 0 instead of relying on the size from fstat, which serves only to tell
// the file's kind.
std::expected<std::vector<uint8_t>, Error> read_whole_file(const fs::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(failure("Cannot read the backup", path, Error::io(errno)));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(failure("Cannot read the backup", path, Error::io(errno)));
  // Opening a folder read-only succeeds, so it has to be recognised here.
  if (S_ISDIR(info.st_mode)) return std::unexpected(failure("Cannot read the backup", path, Error::io(EISDIR)));
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> chunk(1 << 16);
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(failure("Cannot read the backup", path, Error::io(errno)));
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

// A new hidden file beside `destination`, made with the usual mode so that
// the umask applies.
std::expected<std::pair<UniqueFd, fs::path>, Error> create_beside(const fs::path& destination) {
  // Lying in the same folder keeps the file on the same file system, without which the final
  // rename could not work. Only a name already taken leads to another try; any other error would
  // just repeat.
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = destination.parent_path() /
                         fmt::format(".{}.restore.{}", destination.filename().string(), random_alphanumeric(8));
    // O_EXCL makes the open fail on an existing name, so no other file is ever overwritten.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair<UniqueFd, fs::path>(UniqueFd(fd), std::move(candidate));
    if (errno != EEXIST) return std::unexpected(Error::io(errno));
  }
  return std::unexpected(Error::io(EEXIST));
}

std::expected<void, Error> copy_all(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(Error::io(errno));
    if (got == 0) return {};
    // A write may take less than it was given: if 40000 of 65536 bytes go out, the next round
    // starts at offset 40000 with 25536 left. An interrupted write repeats from the same offset.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return std::unexpected(Error::io(errno));
      done += put;
    }
  }
}

// Writes `source` to a hidden file beside `destination` and renames it over
// the old save, which keeps its permissions.
std::expected<void, Error> replace_with_copy(const fs::path& source, const fs::path& destination) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) return std::unexpected(failure("Cannot read the saved copy", source, Error::io(errno)));
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return std::unexpected(failure("Cannot read the saved copy", source, Error::io(errno)));
  // Checked before the temporary file exists, so a refusal here leaves nothing to clean up.
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(failure("Cannot read the saved copy", source, Error::io(EISDIR)));
  }

  auto created = create_beside(destination);
  if (!created) return std::unexpected(failure("Cannot write", destination, created.error()));
  UniqueFd& to = created->first;
  const fs::path& temporary = created->second;
  // Every failure from here on goes through this, so no temporary file stays beside the save.
  // Callers build the Error from errno before the call, so unlink cannot overwrite the cause.
  const auto discard = [&](const Error& cause) {
    ::unlink(temporary.c_str());
    return std::unexpected(failure("Cannot write", destination, cause));
  };

  // The restored save keeps the permissions of the one it replaces.
  struct stat old {};
  // The mask strips the file type from the mode: 0100644 becomes 0644. Without an old save, stat
  // fails and the new file keeps the mode it was created with.
  if (::stat(destination.c_str(), &old) == 0 && ::fchmod(to.get(), old.st_mode & 07777) != 0) {
    return discard(Error::io(errno));
  }
  if (auto copied = copy_all(from.get(), to.get()); !copied) return discard(copied.error());
  // The order matters: the data is flushed and the file closed before the rename, so the save's
  // name never passes to contents whose writing failed. Until the rename, the old save is
  // untouched.
  if (::fsync(to.get()) != 0) return discard(Error::io(errno));
  if (to.close() != 0) return discard(Error::io(errno));
  if (::rename(temporary.c_str(), destination.c_str()) != 0) return discard(Error::io(errno));
  return {};
}

// The archive's bytes, or nothing when no file is there.
std::expected<std::optional<std::vector<uint8_t>>, Error> read_if_present(const fs::path& zip_path) {
  struct stat info {};
  // Whatever makes stat fail counts as no file; a file that is there but cannot be read is an
  // error.
  if (::stat(zip_path.c_str(), &info) != 0) return std::nullopt;
  auto bytes = read_whole_file(zip_path);
  if (!bytes) return std::unexpected(bytes.error());
  return std::move(*bytes);
}

}  // namespace

std::expected<std::vector<SaveFileEntry>, Error> list_saves_in_backup(const fs::path& zip_path) {
  auto bytes = read_if_present(zip_path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::vector<SaveFileEntry>{};
  // A backup cut short before its central directory lists as empty.
  auto archive = zip::ZipReader::from_bytes(std::move(**bytes));
  if (!archive) return std::vector<SaveFileEntry>{};

  // Must outlive the listing, which reads the extracted files. The entries returned hold their own
  // text and do not need the folder.
  auto folder = SavesTempFolder::create();
  if (!folder) return std::unexpected(folder.error());
  if (auto extracted = extract_saves_zip_blocking(*archive, folder->path()); !extracted) {
    return std::unexpected(extracted.error());
  }
  // Fresh copies every time: caching their CRC-32 would only grow the cache.
  return list_save_files(folder->path(), nullptr);
}

std::expected<void, Error> restore_save_from_backup(const fs::path& zip_path, const fs::path& saves_root,
                                                    std::string_view file_path) {
  // Checked first, so that a path leaving "Saves" extracts nothing.
  auto save = join_save_path(saves_root, file_path);
  if (!save) return std::unexpected(save.error());

  // Unlike in the listing, a missing archive is an error here, since there is nothing to restore
  // from.
  auto bytes = read_whole_file(zip_path);
  if (!bytes) return std::unexpected(bytes.error());
  auto archive = zip::ZipReader::from_bytes(std::move(*bytes));
  if (!archive) return std::unexpected(failure("Cannot open the backup", zip_path, archive.error()));

  auto folder = SavesTempFolder::create();
  if (!folder) return std::unexpected(folder.error());
  if (auto extracted = extract_saves_zip_blocking(*archive, folder->path()); !extracted) {
    return std::unexpected(extracted.error());
  }

  // The checked path has two forms: the entry name finds the extracted copy, and the full path is
  // where it goes.
  const fs::path source = folder->path() / save->entry_name;
  struct stat extracted {};
  // lstat does not follow a link, so an entry extracted as a link under this name is refused, not
  // read through.
  if (::lstat(source.c_str(), &extracted) != 0 || !S_ISREG(extracted.st_mode)) {
    return std::unexpected(Error::message(
        fmt::format("The backup {} holds no save {}", quoted_path(zip_path), quoted_text(save->entry_name))));
  }
  std::error_code code;
  // Done only once the save is known to be in the backup, so a failed lookup leaves no new
  // folders. Folders already there are no error.
  fs::create_directories(save->full.parent_path(), code);
  if (code) return std::unexpected(failure("Cannot create the folder", save->full.parent_path(), Error::io(code)));
  return replace_with_copy(source, save->full);
}

}  // namespace tessary
