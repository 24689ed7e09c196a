#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tessary::mister_saves_sync {

// The MiSTer's saves root; its entries are the platform folders.
inline constexpr std::string_view kSavesRoot = "/media/fat/saves";

// The last component of a path split at any of `separators`, empty parts and
// "." skipped; none when the path ends in a root or in "..".
std::optional<std::string_view> last_component(std::string_view path, std::string_view separators = "/");

// The last component without its last "." and what follows; the whole
// component when it has no "." or only a leading one; none as above.
std::optional<std::string_view> file_stem(std::string_view path);

// A file on the MiSTer that the library may touch: its path lies under
// "/media/fat/saves/", holds no ".." component, no CR, LF or NUL, and names
// a file in a folder.
struct SavePath {
  std::string folder;
  std::string name;
};
std::expected<SavePath, Error> split_save_path(std::string_view path);

}  // namespace tessary::mister_saves_sync
