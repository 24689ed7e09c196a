/*
 * Builds a new file beside its target and puts it in place by a link or a rename, so the target's
 * name never shows it half written. create() opens the folder and a file in it, unnamed or under a
 * temporary name; the appending and write_at calls fill it; then commit() flushes and places it,
 * or seal() hands it to a SealedFile that is renamed later. Whichever object holds a non-empty
 * temporary_ owns that name and unlinks it when dropped, so a move or a finished rename must clear
 * it.
 */
#include "support/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include "support/fd_io.h"
#include "support/temporary_files.h"

namespace tessary {

namespace fs = std::filesystem;

namespace {

constexpr int kNameAttempts = 16;
constexpr size_t kCopyChunk = 1 << 20;

// Callers pass errno by value in the return statement, so it is read before their local
// descriptors are closed, which could change it.
std::unexpected<Error> io_failure(int error) { return std::unexpected(Error::io(error)); }

// Unnamed files need /proc to be given a name later without extra rights.
bool can_link_unnamed_files() { return ::access("/proc/self/fd", X_OK) == 0; }

// Some file systems cannot flush a folder; the rename stands all the same.
std::expected<void, Error> flush_folder(int folder) {
  if (::fsync(folder) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS) return {};
  return io_failure(errno);
}

// Gives 0, or -1 with errno left for the caller, who tells a taken name (EEXIST) from other
// failures. When the /proc entry is not found, the descriptor itself is linked instead.
int link_unnamed(int fd, int folder, const char* name) {
  const std::string self = fmt::format("/proc/self/fd/{}", fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return ::linkat(fd, "", folder, name, AT_EMPTY_PATH);
}

std::expected<uint64_t, Error> copy_by_reading(int from, int to) {
  std::vector<char> buffer(kCopyChunk);
  uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return io_failure(errno);
    if (got == 0) return copied;
    TRY(write_all(to, buffer.data(), static_cast<size_t>(got)));
    copied += static_cast<uint64_t>(got);
  }
}

}  // namespace

std::expected<AtomicFile, Error> AtomicFile::create(const fs::path& target, mode_t mode) {
  // A target such as "out/" has no file name that could be replaced.
  if (!target.has_filename()) return io_failure(EISDIR);
  const fs::path folder_path = target.has_parent_path() ? target.parent_path() : fs::path(".");
  UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return io_failure(errno);

  if (can_link_unnamed_files()) {
    // A failure here only leads on to the named way below. The empty name passed on success marks
    // the file as unnamed.
    UniqueFd unnamed(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (unnamed.get() >= 0) return AtomicFile(target, std::move(folder), std::move(unnamed), {});
  }
  // Card file systems (FAT, exFAT) have no unnamed files.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = temporary_name();
    // O_EXCL makes a name in use fail with EEXIST instead of opening that file; only this error is
    // worth another name.
    UniqueFd named(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (named.get() >= 0) return AtomicFile(target, std::move(folder), std::move(named), std::move(name));
    if (errno != EEXIST) return io_failure(errno);
  }
  return io_failure(EEXIST);
}

// The exchange leaves the source without a name, so its destructor cannot unlink the file that now
// belongs to this object.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::move(other.folder_)),
      fd_(std::move(other.fd_)),
      temporary_(std::exchange(other.temporary_, {})) {}

AtomicFile::~AtomicFile() {
  if (!temporary_.empty() && folder_.get() >= 0) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
}

std::expected<void, Error> AtomicFile::append(std::span<const uint8_t> bytes) {
  return write_all(fd_.get(), bytes.data(), bytes.size());
}

std::expected<void, Error> AtomicFile::append(std::string_view bytes) {
  return write_all(fd_.get(), bytes.data(), bytes.size());
}

std::expected<void, Error> AtomicFile::write_at(uint64_t offset, std::string_view bytes) const {
  while (!bytes.empty()) {
    // Checked on each round, before the cast: a larger offset would not fit off_t. pwrite leaves
    // the descriptor's own position alone, so appends are not moved by it.
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return io_failure(EFBIG);
    const ssize_t written = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return io_failure(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
  return {};
}

std::expected<uint64_t, Error> AtomicFile::append_from(int source) {
  uint64_t copied = 0;
  for (;;) {
    // With null offsets the kernel moves both descriptors' own positions on, so the next round
    // continues where this one ended.
    const ssize_t got = ::copy_file_range(source, nullptr, fd_.get(), nullptr, kCopyChunk, 0);
    if (got > 0) {
      copied += static_cast<uint64_t>(got);
      continue;
    }
    if (got == 0) return copied;
    if (errno == EINTR) continue;
    // Across file systems, or where the kernel cannot: the same by reading.
    if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      // Its count starts at zero, so it may take over only while nothing has been copied yet.
      return copy_by_reading(source, fd_.get());
    }
    return io_failure(errno);
  }
}

// Shared by commit() and seal(), which both flush first. If the close fails, temporary_ stays set
// and the destructor removes the file.
std::expected<void, Error> AtomicFile::name_and_close() {
  if (temporary_.empty()) {
    for (int attempt = 0; attempt < kNameAttempts && temporary_.empty(); ++attempt) {
      std::string name = temporary_name();
      if (link_unnamed(fd_.get(), folder_.get(), name.c_str()) == 0) {
        temporary_ = std::move(name);
      } else if (errno != EEXIST) {
        return io_failure(errno);
      }
    }
    if (temporary_.empty()) return io_failure(EEXIST);
  }
  if (fd_.close() != 0) return io_failure(errno);
  return {};
}

std::expected<void, Error> AtomicFile::commit() && {
  // Flushed before it gets the target's name; otherwise a crash could leave that name on content
  // that never reached the disk.
  if (::fsync(fd_.get()) != 0) return io_failure(errno);
  const std::string leaf = target_.filename().native();
  // A new file needs no rename: linking it under the target's name is atomic.
  if (temporary_.empty() && link_unnamed(fd_.get(), folder_.get(), leaf.c_str()) == 0) {
    if (fd_.close() != 0) return io_failure(errno);
    return flush_folder(folder_.get());
  }
  // Linking never replaces an existing name, so a target that already exists brings an unnamed
  // file here, to be named and then renamed over it.
  if (auto named = name_and_close(); !named) return named;
  if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), leaf.c_str()) != 0) return io_failure(errno);
  temporary_.clear();
  return flush_folder(folder_.get());
}

std::expected<SealedFile, Error> AtomicFile::seal() && {
  if (::fsync(fd_.get()) != 0) return io_failure(errno);
  TRY(name_and_close());
  // The name passes to the SealedFile, and with it the duty to unlink. A bare target "a.txt" gives
  // a bare temporary name, so the working folder must stay the same until the commit.
  fs::path temporary = target_.parent_path() / std::exchange(temporary_, {});
  return SealedFile(std::move(target_), std::move(temporary));
}

SealedFile::SealedFile(SealedFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})) {}

SealedFile::~SealedFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

std::expected<void, Error> SealedFile::commit() && {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return io_failure(errno);
  // From here on the new file is in place: an error from opening or flushing the folder does not
  // bring the old one back.
  temporary_.clear();
  const fs::path folder_path = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  const UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return io_failure(errno);
  return flush_folder(folder.get());
}

std::expected<void, Error> write_file_atomically(const fs::path& target, std::span<const uint8_t> bytes, mode_t mode) {
  auto file = TRY(AtomicFile::create(target, mode));
  if (auto written = file.append(bytes); !written) return written;
  return std::move(file).commit();
}

std::expected<void, Error> write_file_atomically(const fs::path& target, std::string_view bytes, mode_t mode) {
  return write_file_atomically(target, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), mode);
}

std::expected<void, Error> copy_file_atomically(const fs::path& source, const fs::path& target, mode_t keep_mode) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) return io_failure(errno);
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return io_failure(errno);
  // Opening a folder read-only succeeds, so it has to be refused here, before a temporary file is
  // made.
  if (S_ISDIR(info.st_mode)) return io_failure(EISDIR);
  auto file = TRY(AtomicFile::create(target, 0600));
  // Set exactly: the umask must not narrow the copy's permissions.
  if (::fchmod(file.fd(), info.st_mode & keep_mode) != 0) return io_failure(errno);
  TRY(file.append_from(from.get()));
  return std::move(file).commit();
}

}  // namespace tessary
