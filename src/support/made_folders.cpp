/*
 * Creates the missing levels above a target, outermost first, and records them in made_ so that
 * work that fails or is given up can remove the empty ones again.
 */
#include "support/made_folders.h"

#include <unistd.h>

namespace tessary {

namespace fs = std::filesystem;

std::expected<MadeFolders, Error> MadeFolders::for_target(const fs::path& target) {
  MadeFolders folders;
  TRY(folders.make(target.parent_path()));
  return folders;
}

std::expected<void, Error> MadeFolders::make(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path level = folder; !level.empty() && !fs::exists(fs::symlink_status(level, error));
       level = level.parent_path()) {
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  // missing runs from the deepest level upwards, so it is walked backwards: for a/b/c with only a
  // present, a/b is made before a/b/c.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, error) && error) {
      remove_empty();
      return std::unexpected(Error::io(error));
    }
    made_.push_back(*it);
  }
  return {};
}

void MadeFolders::remove_empty() const {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
}

}  // namespace tessary
