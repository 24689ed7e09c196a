#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "support/error.h"
#include "support/run_bounded.h"

namespace tessary::files {

std::shared_ptr<spdlog::logger> logger();

// Names that begin with a full stop are not shown to the page.
bool is_hidden_name(std::string_view name);

// Replaces a file's content through a temporary file beside it that is
// renamed into place, so a failed write never leaves the file half-written.
// The parent folder must exist. A link is written through to its target.
std::expected<void, Error> replace_file_contents(const std::filesystem::path& file, std::span<const uint8_t> bytes);
// The same with the content of `source`, whose permissions the copy takes.
std::expected<void, Error> replace_file_by_copy(const std::filesystem::path& source,
                                                const std::filesystem::path& destination);

}  // namespace tessary::files
