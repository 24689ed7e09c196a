/*
 * Checks that a path argument lands in the card's "Saves" folder, and loads files into memory in
 * one piece. Both functions hand failures back as an Error.
 */
#include "save_sync_session/card_saves.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "support/card_path.h"
#include "support/unique_fd.h"

namespace tessary::save_sync_session {

namespace fs = std::filesystem;

// The result is the path joined to the card root; the absolute form is consulted only for its
// error.
std::expected<fs::path, Error> saves_file_path(const fs::path& card_root, std::string_view argument) {
  auto absolute = absolute_path_argument(argument);
  if (!absolute) return std::unexpected(absolute.error());
  auto on_card = join_card_path(card_root, argument);
  if (!on_card) return std::unexpected(on_card.error());
  const fs::path saves = card_root / "Saves";
  if (!is_within(saves, *on_card) || !join_card_path(saves, argument)) {
    return std::unexpected(
        Error::message(fmt::format("Path {} is not in the card's Saves folder", quoted_text(argument))));
  }
  return *on_card;
}

// The buffer is appended until read returns 0, so an empty file gives an empty vector.
std::expected<std::vector<uint8_t>, Error> read_whole_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(Error::io(errno));
  std::vector<uint8_t> bytes;
  uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal that interrupts the read is no failure.
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

}  // namespace tessary::save_sync_session
