#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary::plugins {

// A repository on the code-hosting service, as an address in the user's
// plug-in list names it.
struct Repository {
  std::string owner;
  std::string name;

  // The plug-in id: owner, "-", repository; also its folder's name.
  std::string id() const { return owner + "-" + name; }
  bool operator==(const Repository&) const = default;
};

// Reads "https://github.com/owner/repo/anything", "github.com/owner/repo" or
// "owner/repo": the schemes, then the service's web host (also after "www.",
// in any case) are taken off the front, then the first two pieces are owner
// and repository. Nothing when either is empty, holds a backslash, a colon
// or a NUL, or is "." or "..".
std::optional<Repository> parse_repository_address(std::string_view address, std::string_view web_host);

// The host (and a port other than the scheme's) of the service's web address, as addresses hold it.
std::string web_host_of(std::string_view base_url);

}  // namespace tessary::plugins
