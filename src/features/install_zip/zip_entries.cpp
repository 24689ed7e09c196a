/*
 * Vets the entry names of a zip, maps platform files to their archived place on the card and
 * searches folders for entries by name. The code looks at names and at the card but changes
 * neither. check_entries_are_plain() and plain_relative_path() share zip::enclosed_name(), so both
 * judge a name by the same rule.
 */
#include "features/install_zip/zip_entries.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "support/card_path.h"
#include "support/file_status.h"

namespace tessary::install_zip {

namespace fs = std::filesystem;

namespace {

void walk(const fs::path& path, std::string_view name, std::vector<fs::path>& found) {
  struct stat info {};
  // lstat() reports a link as a link, so a linked folder can match by name but fails the S_ISDIR
  // test below. That also keeps a link to a parent folder from making the recursion endless.
  if (::lstat(path.c_str(), &info) != 0) return;
  const std::string own = path.filename().native();
  if (own == name && is_valid_utf8(own)) found.push_back(path);
  if (!S_ISDIR(info.st_mode)) return;
  std::error_code error;
  fs::directory_iterator entries(path, error);
  if (error) return;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return;
    walk(entries->path(), name, found);
  }
}

}  // namespace

std::expected<void, Error> check_entries_are_plain(const zip::ZipReader& archive) {
  for (const auto& entry : archive.entries()) {
    TRY(zip::enclosed_name(entry.name));
    if (entry.is_symlink) {
      return std::unexpected(Error::message(fmt::format("Refusing zip entry {}: it is a symbolic link", entry.name)));
    }
  }
  return {};
}

std::optional<fs::path> plain_relative_path(std::string_view path) {
  auto name = zip::enclosed_name(path);
  if (!name) return std::nullopt;
  return fs::path(*name);
}

std::optional<fs::path> archived_platform_path(const CardFolders& card, const fs::path& relative) {
  std::vector<fs::path> parts(relative.begin(), relative.end());
  // The path must split into exactly two parts: "Platforms/a.json" qualifies, while
  // "Platforms/_archive/a.json" has three and does not.
  if (parts.size() != 2 || parts[0] != "Platforms" || parts[1].extension() != ".json") return std::nullopt;
  fs::path archived = card.platforms_archive() / parts[1];
  if (!exists(archived, Links::Follow)) return std::nullopt;
  return archived;
}

InstallZipFile zip_entry_target(const CardFolders& card, const zip::ZipEntry& entry) {
  const std::string& name = entry.name;
  fs::path target = card.root() / name;
  constexpr std::string_view kPlatforms = "Platforms/";
  // The search for a further slash starts at index 10, just after "Platforms/", so
  // "Platforms/a.json" passes and "Platforms/x/a.json" keeps its plain target.
  if (name.starts_with(kPlatforms) && name.ends_with(".json") &&
      name.find('/', kPlatforms.size()) == std::string::npos) {
    fs::path archived = card.platforms_archive() / name.substr(kPlatforms.size());
    if (exists(archived, Links::Follow)) target = std::move(archived);
  }
  // The stored name is returned even when the archived file was the one looked up.
  return InstallZipFile{name, exists(target, Links::Follow)};
}

std::vector<fs::path> find_files_named(const fs::path& folder, std::string_view name) {
  std::vector<fs::path> found;
  walk(folder, name, found);
  return found;
}

std::vector<fs::path> find_core_json_entry(const std::vector<fs::path>& paths) {
  std::vector<fs::path> folders;
  for (const auto& path : paths) {
    if (path.filename() == "core.json") folders.push_back(path.parent_path());
  }
  return folders;
}

}  // namespace tessary::install_zip
