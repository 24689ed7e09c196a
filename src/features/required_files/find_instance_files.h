#pragma once

#include <filesystem>
#include <vector>

namespace tessary::required_files {

// The instance JSON files under `folder` (names ending in ".json"), sorted by
// path. Folders and files whose names begin with "." are left out, and so
// are folders beginning with "_alternatives" unless `include_alternates`.
// Links are not followed. A folder that cannot be read ends the walk with
// what was found so far.
std::vector<std::filesystem::path> walk_instance_files(const std::filesystem::path& folder, bool include_alternates);

}  // namespace tessary::required_files
