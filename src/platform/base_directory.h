#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace tessary::platform {

// The folder kinds the page names by number (the fs service's `baseDir`, the
// path service's `directory`).
enum class BaseDirectory {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
};

std::optional<BaseDirectory> base_directory_from_number(int number);

// The folder's absolute path, or "unknown path" when this system has none.
std::expected<std::filesystem::path, std::string> resolve_base_directory(const PathService& paths,
                                                                         BaseDirectory directory);

}  // namespace tessary::platform
