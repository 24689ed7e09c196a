#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace tessary::platform {

// Writes `data` to a temporary file beside `file`, flushes it, renames it
// into place and flushes the folder: readers see the old file or the new
// one, never half of it. A link at `file` is replaced, never followed.
std::expected<void, Error> replace_file(const std::filesystem::path& file, std::string_view data, mode_t mode = 0644);

}  // namespace tessary::platform
