#include "features/platforms/platform_records.h"

namespace tessary::platforms {

std::expected<PlatformData, json::ReadError> parse_platform_file(std::string_view text) {
  auto file = json::from_text<PlatformFile>(text);
  if (!file) return std::unexpected(file.error());
  return std::move(file->platform);
}

}  // namespace tessary::platforms
