/*
 * Finds palette files on the card and writes the short form of one beside it. convert_pal_file
 * does the work: it reads twelve bytes, reorders them with short_palette and hands the result to
 * an atomic write. The other functions serve the step before, checking a path given by the page or
 * searching the palette folder for files.
 */
#include "features/palettes/pal_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "support/atomic_file.h"
#include "support/card_path.h"
#include "support/unique_fd.h"

namespace tessary::palettes {

namespace fs = std::filesystem;

namespace {

constexpr size_t kColourBytes = 3;
constexpr size_t kColours = 4;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The form of std::equal with both ends also compares the lengths, so a longer name that merely
  // starts with the other is not equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::expected<std::array<uint8_t, 12>, Error> read_colours(const fs::path& palette_file) {
  UniqueFd fd(::open(palette_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(Error::io(errno));
  std::array<uint8_t, 12> colours{};
  size_t filled = 0;
  // A read may return fewer bytes than asked for, so it is repeated until all twelve are there; an
  // interrupted read is tried again. Bytes after the twelfth are ignored.
  while (filled < colours.size()) {
    const ssize_t got = ::read(fd.get(), colours.data() + filled, colours.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io(errno));
    }
    if (got == 0) return std::unexpected(Error::io_text("early eof"));
    filled += static_cast<size_t>(got);
  }
  return colours;
}

}  // namespace

std::array<uint8_t, 16> short_palette(std::span<const uint8_t, 12> colours) {
  std::array<uint8_t, 16> out{};
  for (size_t colour = 0; colour < kColours; ++colour) {
    // Colour 0 of the output comes from bytes 9 to 11 and colour 3 from bytes 0 to 2. Bytes 12 to
    // 15 are not written and keep their initial zeros.
    const auto source = colours.subspan((kColours - 1 - colour) * kColourBytes, kColourBytes);
    std::copy(source.begin(), source.end(), out.begin() + static_cast<std::ptrdiff_t>(colour * kColourBytes));
  }
  return out;
}

fs::path short_palette_path(const fs::path& palette_file) {
  fs::path out = palette_file;
  return out.replace_extension("gbp");
}

std::expected<void, Error> convert_pal_file(const fs::path& palette_file) {
  // Read before anything is written, so a short or unreadable palette leaves an existing short
  // form as it was.
  auto colours = TRY(read_colours(palette_file));
  const auto bytes = short_palette(colours);
  return write_file_atomically(short_palette_path(palette_file), bytes);
}

std::expected<fs::path, Error> palette_file_on_card(const fs::path& card_root, std::string_view argument) {
  auto path = TRY(join_card_path(card_root, argument));
  // A palette saved without an extension is one too: its short form gets ".gbp" appended.
  if (const auto extension = path.extension(); !extension.empty() && extension != ".pal") {
    // The comparison is exact, so a name ending in ".PAL" is refused.
    return std::unexpected(Error::message(fmt::format("Path {} is not a palette file", quoted_text(argument))));
  }
  return path;
}

std::expected<std::optional<fs::path>, Error> palette_folder(const fs::path& card_root) {
  auto common = TRY(join_card_path(card_root, "Assets/gb/common"));
  std::error_code error;
  fs::directory_iterator it(common, error);
  // A common folder that is missing or cannot be opened sets error, skips the loop and gives the
  // same empty result as a folder without palettes.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (!equals_ignoring_ascii_case(it->path().filename().native(), "palettes")) continue;
    std::error_code kind_error;
    // is_directory follows links, so the link test has to come first to keep a linked folder out.
    if (!it->is_symlink(kind_error) && it->is_directory(kind_error)) return it->path();
  }
  return std::nullopt;
}

std::vector<fs::path> list_palette_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code kind_error;
    // Looks at the entry itself, not at a link's target. If that fails, just this entry is skipped
    // and the walk goes on.
    const fs::file_status status = it->symlink_status(kind_error);
    if (kind_error || fs::is_directory(status) || fs::is_symlink(status)) continue;
    if (it->path().extension() == ".pal") files.push_back(it->path());
  }
  return files;
}

}  // namespace tessary::palettes
