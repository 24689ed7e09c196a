/*
 * Creates a uniquely named folder under the system's temporary folder and deletes it with its
 * contents when the owning object is destroyed.
 */
#include "saves_zip/saves_temp_folder.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support/random_name.h"

namespace tessary {

std::expected<SavesTempFolder, Error> SavesTempFolder::create() {
  std::error_code code;
  const auto system_temp = std::filesystem::temp_directory_path(code);
  if (code) return std::unexpected(Error::message("Cannot find the temporary folder: " + Error::io(code).text()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto candidate = system_temp / ("zip_saves_tmp." + random_alphanumeric(12));
    // Private: the extracted saves are the user's.
    if (::mkdir(candidate.c_str(), 0700) == 0) return SavesTempFolder(std::move(candidate));
    // mkdir never takes over an existing folder, so a taken name just means another random one, up
    // to 16 times.
    if (errno != EEXIST) {
      return std::unexpected(Error::message(
          fmt::format("Cannot create a temporary folder in {}: {}", system_temp.string(), Error::io(errno).text())));
    }
  }
  return std::unexpected(Error::message("Cannot create a temporary folder: every name tried is taken"));
}

SavesTempFolder::~SavesTempFolder() {
  if (path_.empty()) return;
  // The overload with an error code keeps the destructor from throwing; whatever cannot be deleted
  // stays behind silently.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tessary
