/*
 * Answers questions about paths on the card and copies a file over another. The checks use stat,
 * which follows symbolic links, and turn any failure into false. The copy goes into a temporary
 * file beside the target and is renamed onto it only when whole, so a failed copy leaves the old
 * target in place.
 */
#include "install_zip/card_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "support/random_name.h"
#include "support/unique_fd.h"

namespace tessary::install_zip {

namespace fs = std::filesystem;

namespace {

// On failure errno is left as write set it, for the caller to report. A short write goes on with
// the rest.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

std::expected<void, Error> copy_contents(int from, int to) {
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    if (got == 0) return {};
    if (!write_all(to, buffer.data(), static_cast<size_t>(got))) return std::unexpected(Error::io(errno));
  }
}

}  // namespace

// A link that leads nowhere has none, and neither does a path that may not be searched.
bool has_metadata(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_folder_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_file_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Accepts a single path step. A NUL is refused because the system calls take C strings and would
// end the name there.
bool is_plain_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Device and inode together identify a file, so hard links and symbolic links to it count as the
// same. If either path cannot be read the answer is false.
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::expected<void, Error> copy_replacing(const fs::path& source, const fs::path& target) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) return std::unexpected(Error::io(errno));
  struct stat info {};
  if (::fstat(from.get(), &info) != 0) return std::unexpected(Error::io(errno));
  // Opening a folder for reading succeeds, so it has to be turned away here, before a temporary
  // file is made.
  if (S_ISDIR(info.st_mode)) return std::unexpected(Error::io(EISDIR));

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // In the target's own folder, as rename works only within one file system. Only a name already
    // taken leads to another attempt. Of the source's mode just the permission bits are kept, so
    // 04755 becomes 0755, less the umask.
    temporary = target.parent_path() / ("." + target.filename().string() + ".tmp" + random_alphanumeric(6));
    // No set-id bits: the source may come from a downloaded archive.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (fd < 0 && errno != EEXIST) return std::unexpected(Error::io(errno));
  }
  if (fd < 0) return std::unexpected(Error::io(EEXIST));
  UniqueFd to(fd);

  auto fail = [&](int error) -> std::expected<void, Error> {
    ::unlink(temporary.c_str());
    return std::unexpected(Error::io(error));
  };
  if (auto copied = copy_contents(from.get(), to.get()); !copied) {
    ::unlink(temporary.c_str());
    return copied;
  }
  // Closed by hand rather than by UniqueFd, so that an error reported at close still stops the
  // rename.
  if (to.close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace tessary::install_zip
