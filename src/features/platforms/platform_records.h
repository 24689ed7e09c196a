#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "support/json_record.h"

namespace tessary::platforms {

// One platform (a console or computer family) as its file on the card describes it.
struct PlatformData {
  std::string category;
  std::string name;
  std::string manufacturer;
  uint32_t year = 0;
  friend bool operator==(const PlatformData&, const PlatformData&) = default;
};
TESSARY_RECORD(PlatformData, category, name, manufacturer, year)

// The root of "Platforms/<id>.json"; other keys are ignored.
struct PlatformFile {
  PlatformData platform;
};
TESSARY_RECORD(PlatformFile, platform)

// The reader's message (with line and column) when the text is not a platform file.
std::expected<PlatformData, json::ReadError> parse_platform_file(std::string_view text);

}  // namespace tessary::platforms
