/*
 * Writes a whole buffer to a descriptor, looping until nothing is left or a write fails.
 */
#include "support/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace tessary {

std::expected<void, Error> write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, at, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    // A short write of 3 out of 10 bytes leaves 7, starting 3 further on.
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace tessary
