#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "support/error.h"

namespace tessary {

// The whole content of a file. Every failure (missing, a folder, an I/O
// error) is an error value, never an exception.
std::expected<std::string, Error> read_whole_file(const std::filesystem::path& file);

}  // namespace tessary
