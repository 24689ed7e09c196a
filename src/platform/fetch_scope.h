#pragma once

#include <string_view>
#include <vector>

#include "support/host_settings.h"
#include "support/http_client.h"

namespace tessary::platform {

// What the page may read outside: the https origins of the host settings
// (code hosting, its interface, raw files and release assets, the archive,
// the inventory and the maker's pages), each "https://host[:port]/*".
class FetchScope {
 public:
  explicit FetchScope(const HostSettings& hosts);
  bool allows(std::string_view url) const;

 private:
  std::vector<http::UrlOrigin> origins_;
};

}  // namespace tessary::platform
