#pragma once

#include <expected>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/error.h"

namespace tessary {

// Opens a card file for reading; files of 1000 bytes or more are served from
// a copy in "file_caches" under the application cache folder, made on first use.
std::expected<std::ifstream, Error> open_through_file_cache(const std::filesystem::path& file,
                                                            const std::filesystem::path& app_cache_dir);

// "{hash}.bin" for one version (path and modification time) of a file.
std::string file_cache_name(const std::filesystem::path& file, std::filesystem::file_time_type modified,
                            std::uintmax_t size);

}  // namespace tessary
