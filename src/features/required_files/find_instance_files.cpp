/*
 * Walks a folder tree and collects the paths of its instance JSON files, using error codes instead
 * of exceptions so that a failure just ends the walk.
 */
#include "features/required_files/find_instance_files.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace tessary::required_files {

namespace fs = std::filesystem;

std::vector<fs::path> walk_instance_files(const fs::path& folder, bool include_alternates) {
  std::vector<fs::path> found;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
  const fs::recursive_directory_iterator end;
  for (; !error && walk != end; walk.increment(error)) {
    const fs::path& path = walk->path();
    const std::string name = path.filename().string();
    std::error_code type_error;
    // Reads the entry itself, not a link's target, so a linked file is not a regular file here and
    // is passed over.
    const fs::file_status status = walk->symlink_status(type_error);
    if (type_error) break;
    if (fs::is_directory(status)) {
      const bool pruned = name.starts_with('.') || (!include_alternates && name.starts_with("_alternatives"));
      // Only keeps the walk from entering this folder; its siblings are still visited.
      if (pruned) walk.disable_recursion_pending();
      continue;
    }
    if (!fs::is_regular_file(status) || name.starts_with('.')) continue;
    if (name.ends_with(".json")) found.push_back(path);
  }
  // Directory order is unspecified, so sorting makes the result repeatable.
  std::stable_sort(found.begin(), found.end());
  return found;
}

}  // namespace tessary::required_files
