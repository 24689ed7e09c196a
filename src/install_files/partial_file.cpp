/*
 * Writes a file under a temporary name and renames it onto its target when complete, and makes the
 * folders such a target needs. Data comes either in sequence through append or at given offsets
 * through write_at; commit then flushes, closes and renames, in that order. Until the rename
 * succeeds the destructor still owns the temporary file and removes it. The folders made are
 * remembered so that the caller can take them back.
 */
#include "install_files/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "support/card_path.h"
#include "support/random_name.h"

namespace tessary {

namespace fs = std::filesystem;

// For "core.bin" the name is ".core.bin.", 12 random characters and ".part". It lies in the
// target's own folder because rename cannot cross file systems. O_EXCL makes a taken name fail
// with EEXIST, the one error that leads to another name, up to 16 times.
std::expected<PartialFile, Error> PartialFile::create_beside(const fs::path& target) {
  if (!target.has_filename()) return std::unexpected(Error::message("No file name in " + plain_path(target)));
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path path =
        target.parent_path() / fmt::format(".{}.{}.part", target.filename().string(), random_alphanumeric(12));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return PartialFile(target, std::move(path), fd);
    if (errno != EEXIST) return std::unexpected(Error::io(errno));
  }
  return std::unexpected(Error::io(EEXIST));
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      fd_(other.fd_),
      appended_(other.appended_),
      flushed_(other.flushed_) {
  // Without this the moved-from object's destructor would close the descriptor and delete the file
  // under the new owner.
  other.fd_ = -1;
  other.path_.clear();
}

PartialFile::~PartialFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<void, Error> PartialFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    appended_ += static_cast<uint64_t>(written);
  }
  // Starting the write-back as the data comes keeps the flush at commit short.
  if (appended_ - flushed_ >= kWriteBackStep) {
    (void)::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(appended_ - flushed_),
                            SYNC_FILE_RANGE_WRITE);
    // Moves on whatever the call answered: it is only a head start, and the fsync in commit is
    // what the data relies on.
    flushed_ = appended_;
  }
  return {};
}

// pwrite leaves the file position alone and no member changes here, so threads do not disturb each
// other. These bytes do not count towards the write-back step.
std::expected<void, Error> PartialFile::write_at(uint64_t offset, std::string_view bytes) const {
  while (!bytes.empty()) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return std::unexpected(Error::io(EFBIG));
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
  return {};
}

// Belongs after the last write, as a later write would set the modification time anew.
std::expected<void, Error> PartialFile::set_modified(uint64_t seconds) const {
  if (seconds > static_cast<uint64_t>(std::numeric_limits<time_t>::max())) {
    return std::unexpected(Error::message(fmt::format("Modification time {} is out of range", seconds)));
  }
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::futimens(fd_, times) != 0) return std::unexpected(Error::io(errno));
  return {};
}

std::expected<void, Error> PartialFile::commit() {
  // Flushed before the rename, so that the target's name does not come to stand for data that has
  // not reached the disk.
  if (::fsync(fd_) != 0) return std::unexpected(Error::io(errno));
  const int closed = ::close(fd_);
  // Cleared even when close reports an error: Linux has released the number by then, and the
  // destructor must not close it again.
  fd_ = -1;
  if (closed != 0) return std::unexpected(Error::io(errno));
  if (::rename(path_.c_str(), target_.c_str()) != 0) return std::unexpected(Error::io(errno));
  path_.clear();
  return {};
}

std::expected<MadeFolders, Error> MadeFolders::for_target(const fs::path& target) {
  MadeFolders folders;
  std::vector<fs::path> missing;
  std::error_code error;
  // Climbs until a level exists. symlink_status does not follow links, so a link counts as
  // existing even if it leads nowhere.
  for (fs::path folder = target.parent_path(); !folder.empty() && !fs::exists(fs::symlink_status(folder, error));
       folder = folder.parent_path()) {
    missing.push_back(folder);
    // The root is its own parent; without this the climb would not end.
    if (folder == folder.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // False without an error means that the folder has appeared in the meantime, which is no
    // failure.
    if (!fs::create_directory(*it, error) && error) {
      folders.remove_empty();
      return std::unexpected(Error::io(error));
    }
    folders.made_.push_back(*it);
  }
  return folders;
}

void MadeFolders::remove_empty() const {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    // A folder that stays keeps its parents non-empty, so the levels above need no try.
    if (::rmdir(it->c_str()) != 0) return;
  }
}

}  // namespace tessary
