/*
 * Makes a randomly named private folder and removes it with its contents when the owning object is
 * destroyed.
 */
#include "install_zip/install_temp_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support/random_name.h"

namespace tessary::install_zip {

namespace fs = std::filesystem;

namespace {

std::string random_name(std::string_view prefix) {
  return std::string(prefix) + '.' + random_alphanumeric(12);
}

}  // namespace

std::expected<InstallTempFolder, Error> InstallTempFolder::create(const fs::path& parent, std::string_view prefix) {
  for (;;) {
    fs::path candidate = parent / random_name(prefix);
    // mkdir both tests and takes the name in one step; a name already in use gives EEXIST and
    // another is drawn.
    if (::mkdir(candidate.c_str(), 0700) == 0) return InstallTempFolder(std::move(candidate));
    if (errno != EEXIST) return std::unexpected(Error::io(errno));
  }
}

InstallTempFolder::~InstallTempFolder() {
  // A moved-from object has an empty path and leaves the folder to its new owner.
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace tessary::install_zip
