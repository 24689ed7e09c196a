/*
 * Takes paths apart as text, without asking any file system. file_stem builds on last_component,
 * while split_save_path does its own stricter check and yields the folder and name that are sent
 * to the server separately.
 */
#include "features/mister_saves_sync/mister_path.h"

#include <fmt/format.h>

#include "support/card_path.h"

namespace tessary::mister_saves_sync {

std::optional<std::string_view> last_component(std::string_view path, std::string_view separators) {
  std::optional<std::string_view> last;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  // Only a final ".." gives none: "a/../b" still gives "b".
  if (last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> file_stem(std::string_view path) {
  const auto name = last_component(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  // ".config" stays whole, and "a.b.sav" gives "a.b".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::expected<SavePath, Error> split_save_path(std::string_view path) {
  const auto refuse = [&] {
    return std::unexpected(Error::message(fmt::format("Not a MiSTer save path: {}", quoted_text(path))));
  };
  // The added slash keeps out siblings such as "/media/fat/saves2/x".
  const std::string prefix = std::string(kSavesRoot) + "/";
  if (!path.starts_with(prefix) || path.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return refuse();
  }
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Whole components are compared, so a name like "a..b" is allowed.
    if (path.substr(start, end - start) == "..") return refuse();
    start = end + 1;
  }
  // Always found, because the prefix itself holds slashes.
  const size_t slash = path.rfind('/');
  const std::string_view name = path.substr(slash + 1);
  if (name.empty() || name == ".") return refuse();
  return SavePath{std::string(path.substr(0, slash)), std::string(name)};
}

}  // namespace tessary::mister_saves_sync
