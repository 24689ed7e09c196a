/*
 * Copies a byte block into an anonymous memory file, seals it, and reads such a file back into a
 * vector or a caller's buffer. The writer must create, fill and then seal, because the seals
 * forbid any later write. Failures come back as text that ends with the system's description of
 * the error.
 */
#include "platform/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessary::platform {

std::expected<int, std::string> sealed_memory_file(std::span<const uint8_t> bytes) {
  // Without MFD_ALLOW_SEALING the file would start out closed to new seals and the fcntl below
  // would fail.
  const int fd = ::memfd_create("tessary-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(std::string("no memory file: ") + std::strerror(errno));
  const auto failed = [fd](const char* what) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::string(what) + std::strerror(error));
  };
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the bytes, so the loop goes on from there; zero counts as
    // failure, or it could spin forever.
    if (n <= 0) return failed("the memory file could not be written: ");
    written += static_cast<size_t>(n);
  }
  // The receiver sees exactly these bytes: nobody can change, grow or shrink them after.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return failed("the memory file could not be sealed: ");
  }
  return fd;
}

std::expected<size_t, std::string> read_memory_file_into(int fd, std::span<uint8_t> into) {
  size_t done = 0;
  while (done < into.size()) {
    // Reading at an explicit offset ignores the file position, which stands at the end after
    // sealed_memory_file has written.
    const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string("the memory file cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

std::expected<std::vector<uint8_t>, std::string> read_memory_file(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::unexpected(std::string("the memory file cannot be read: ") + std::strerror(errno));
  std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
  auto read = read_memory_file_into(fd, bytes);
  if (!read) return std::unexpected(read.error());
  // Drops the zero bytes left at the end if the file gave fewer than fstat reported.
  bytes.resize(*read);
  return bytes;
}

}  // namespace tessary::platform
