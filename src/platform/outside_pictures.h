#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fetch_scope.h"

namespace tessary::platform {

// Pictures of the outside hosts for the page's <img> elements, at
// tessary://localhost/__outside__/<the picture's URL, percent-encoded>. They
// are read natively within the page's fetch scope, so that WebKit loads and
// decodes them itself instead of the page's script carrying their bytes.
constexpr std::string_view kOutsidePicturePath = "/__outside__/";

struct OutsidePicture {
  std::vector<uint8_t> bytes;
  std::string content_type;
};

// The picture type that the bytes themselves show (PNG, JPEG, GIF, WebP,
// AVIF), never what the remote claims; nothing for anything else, SVG and
// HTML among it, which could carry scripts.
std::optional<std::string> picture_type(std::span<const uint8_t> bytes);

// Reads the picture that `encoded_url` names; blocks, so off the main thread.
// Anything that is not a picture of a known type is refused.
std::expected<OutsidePicture, std::string> read_outside_picture(const FetchScope& scope, std::string_view encoded_url);

}  // namespace tessary::platform
