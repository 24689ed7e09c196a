#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "features/platforms/platform_records.h"
#include "support/error.h"
#include "support/read_file.h"

namespace tessary::platforms {

// Platform id (the file's stem) to its data; the page does not rely on the order.
using PlatformMap = std::map<std::string, PlatformData>;
// Image id (the file's stem) to the image file's bytes, passed on unchanged.
using ImageMap = std::map<std::string, std::vector<uint8_t>>;

// One attempt at reading a platform file as UTF-8 text.
using TextReader = std::function<std::expected<std::string, Error>(const std::filesystem::path&)>;
// One attempt at opening an image file for reading.
using ImageOpener = std::function<std::expected<std::ifstream, Error>(const std::filesystem::path&)>;

std::expected<std::ifstream, Error> open_directly(const std::filesystem::path& path);

// The "<id>.json" files directly in `folder`, loaded at most 64 at a time. A
// missing folder gives an empty map and one that cannot be listed its error;
// a file that cannot be read after five attempts or does not parse is left
// out (a parse failure is printed). Names beginning with "." and links are skipped.
std::expected<PlatformMap, Error> collect_platform_data(const std::filesystem::path& folder,
                                                        const TextReader& read = read_utf8_file);

// The "<id>.bin" files directly in `folder`, opened at most 64 at a time. A
// missing or unlistable folder gives an empty map; a file that cannot be
// opened after five attempts, or read once opened, is left out.
ImageMap load_platform_images(const std::filesystem::path& folder, const ImageOpener& open = open_directly);

}  // namespace tessary::platforms
