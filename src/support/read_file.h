#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "support/error.h"

namespace tessary {

// The whole content of a file. Every failure (missing, a folder, an I/O
// error) is an error value, never an exception.
std::expected<std::string, Error> read_whole_file(const std::filesystem::path& file);

// The whole file as UTF-8 text: the system's error when it cannot be read,
// "stream did not contain valid UTF-8" when it is not UTF-8.
std::expected<std::string, Error> read_utf8_file(const std::filesystem::path& file);

}  // namespace tessary
