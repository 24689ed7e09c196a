#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "support/error.h"

namespace tessary::platforms {

// Moves "<id>.json" of each id of `archive` from `platforms` into
// `archived` (made when missing), then each id of `unarchive` back (replacing
// a file of that name). Every id must be one plain file name, or nothing is moved.
// An id without a file is skipped; the first other failure ends the call
// and the moves made before it stay.
std::expected<void, Error> archive_unarchive(const std::filesystem::path& platforms,
                                             const std::filesystem::path& archived,
                                             const std::vector<std::string>& archive,
                                             const std::vector<std::string>& unarchive);

}  // namespace tessary::platforms
