/*
 * Answers what stands at a path, tests folder names and copies files into place for the install
 * steps.
 */
#include "features/install_zip/card_folders.h"

#include <sys/stat.h>

#include <string>

#include "support/atomic_file.h"

namespace tessary::install_zip {

namespace fs = std::filesystem;

bool is_folder_at(const fs::path& path) {
  struct stat info {};
  // A dangling link makes stat fail, so it is no folder.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_file_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_plain_folder_name(std::string_view name) {
  // A NUL is refused as well, since C calls given the path would stop reading there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::expected<void, Error> copy_replacing(const fs::path& source, const fs::path& target) {
  // No set-id bits: the source may come from a downloaded archive.
  return copy_file_atomically(source, target, 0777);
}

}  // namespace tessary::install_zip
