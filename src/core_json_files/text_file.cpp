/*
 * Reads a whole file into memory and hands the text back only if all of it is valid UTF-8.
 */
#include "core_json_files/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/card_path.h"

namespace tessary {

std::expected<std::string, Error> read_utf8_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::io(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any bytes arrived, so it is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(Error::io(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return std::unexpected(Error::io_text("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace tessary
