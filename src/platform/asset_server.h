#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asset_table.h"

namespace tessary::platform {

struct ServedAsset {
  std::vector<uint8_t> bytes;
  std::string content_type;
};

// Answers a request of the application scheme: exact asset, then the
// ".html" and "/index.html" forms, then the entry page for client-side routes.
std::expected<ServedAsset, std::string> serve_asset(const AssetTable& table, std::string_view request_path);

// The path of the asset that serve_asset answers a request with ("/index.html"
// for a route of the front end), without reading it; empty when there is none.
std::string served_asset_path(const AssetTable& table, std::string_view request_path);

// The content type from a known file signature (never for ".svg"), else from the extension.
std::string content_type_for(std::string_view path, std::span<const uint8_t> bytes);

std::string percent_decode(std::string_view text);

}  // namespace tessary::platform
