/*
 * Collects the https origins of the configured hosts once, then compares each URL with them by
 * host and port, ignoring its path.
 */
#include "platform/fetch_scope.h"

#include <string>

namespace tessary::platform {

FetchScope::FetchScope(const HostSettings& hosts) {
  for (const std::string* base : {&hosts.code_hosting, &hosts.code_hosting_api, &hosts.code_hosting_raw,
                                  &hosts.release_assets, &hosts.archive, &hosts.inventory, &hosts.maker_pages}) {
    auto origin = http::url_origin(*base);
    if (origin && origin->scheme == "https") origins_.push_back(*origin);
  }
}

bool FetchScope::allows(std::string_view url) const {
  auto origin = http::url_origin(url);
  // A URL that carries credentials is refused even when its host and port are on the list.
  if (!origin || origin->scheme != "https" || origin->credentials) return false;
  for (const auto& allowed : origins_) {
    if (allowed.host == origin->host && allowed.port == origin->port) return true;
  }
  return false;
}

}  // namespace tessary::platform
