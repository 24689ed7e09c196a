/*
 * Sorts addresses of the application's scheme for the access check and for page loads. own_path
 * reduces an address to its path, and the other tests work on that path.
 */
#include "platform/scheme_routes.h"

#include <array>

#include "platform/app_scheme.h"
#include "platform/asset_server.h"
#include "platform/byte_drop.h"
#include "platform/outside_pictures.h"

namespace tessary::platform {

bool is_inert_route(std::string_view path) {
  return path.starts_with(kOutsidePicturePath) || path.starts_with(ByteDrop::kPath);
}

std::optional<std::string_view> own_path(std::string_view url) {
  const std::string_view origin = kAppOrigin;
  if (!url.starts_with(origin)) return std::nullopt;
  std::string_view rest = url.substr(origin.size());
  // The origin must end where the match ends; otherwise a longer host that merely starts with ours
  // would pass.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string_view("/") : rest;
}

bool is_own_document(std::string_view url, const AssetTable& assets) {
  auto path = own_path(url);
  if (!path || is_inert_route(*path)) return false;
  // The served asset's name decides, not the requested path.
  const std::string served = served_asset_path(assets, *path);
  return served.ends_with(".html") || served.ends_with(".htm");
}

}  // namespace tessary::platform
