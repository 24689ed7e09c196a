/*
 * Reads a file into a string through one descriptor, block by block until read returns 0, and on
 * request checks the result as UTF-8; failed system calls come back as errno errors.
 */
#include "support/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/card_path.h"
#include "support/unique_fd.h"

namespace tessary {

std::expected<std::string, Error> read_whole_file(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(Error::io(errno));
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(Error::io(errno));
  // open accepts a folder for reading, so a folder is turned away here with EISDIR.
  if (S_ISDIR(info.st_mode)) return std::unexpected(Error::io(EISDIR));
  std::string out;
  // The size is only a hint for the allocation; what read delivers decides the length.
  if (S_ISREG(info.st_mode) && info.st_size > 0) out.reserve(static_cast<size_t>(info.st_size));
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    if (got == 0) return out;
    out.append(block, static_cast<size_t>(got));
  }
}

std::expected<std::string, Error> read_utf8_file(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  if (text && !is_valid_utf8(*text)) return std::unexpected(Error::io_text("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace tessary
