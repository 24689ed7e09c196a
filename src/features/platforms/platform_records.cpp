/*
 * Parses a platform file's JSON into its root record and moves the inner platform out.
 */
#include "features/platforms/platform_records.h"

#include "support/error.h"

namespace tessary::platforms {

std::expected<PlatformData, json::ReadError> parse_platform_file(std::string_view text) {
  auto file = TRY(json::from_text<PlatformFile>(text));
  return std::move(file.platform);
}

}  // namespace tessary::platforms
