/*
 * Turns a loosely written repository address into owner and name by peeling known prefixes off a
 * view and validating the two pieces that follow. The web host it peels has the form that
 * web_host_of produces.
 */
#include "features/plugins/repository_address.h"

#include <cctype>

#include "support/http_client.h"

namespace tessary::plugins {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Takes every leading copy of `prefix` off `text`.
void strip_all(std::string_view& text, std::string_view prefix) {
  while (!prefix.empty() && starts_with_ignoring_case(text, prefix)) text.remove_prefix(prefix.size());
}

// The explicit length 3 keeps the NUL in the set of refused characters.
bool valid_piece(std::string_view piece) {
  return !piece.empty() && piece != "." && piece != ".." && piece.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos;
}

}  // namespace

std::optional<Repository> parse_repository_address(std::string_view address, std::string_view web_host) {
  strip_all(address, "https://");
  strip_all(address, "http://");
  const std::string host = std::string(web_host) + "/";
  const std::string www_host = "www." + host;
  for (bool stripped = true; stripped;) {
    const size_t before = address.size();
    strip_all(address, www_host);
    strip_all(address, host);
    stripped = address.size() != before;
  }
  const size_t slash = address.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view owner = address.substr(0, slash);
  std::string_view name = address.substr(slash + 1);
  // Drops what follows the name; "a/b/tree/main" gives "b".
  name = name.substr(0, name.find('/'));
  if (!valid_piece(owner) || !valid_piece(name)) return std::nullopt;
  return Repository{std::string(owner), std::string(name)};
}

std::string web_host_of(std::string_view base_url) {
  const auto origin = http::url_origin(base_url);
  if (!origin) return std::string(base_url);
  const bool default_port = (origin->scheme == "https" && origin->port == "443") ||
                            (origin->scheme == "http" && origin->port == "80") || origin->port.empty();
  return default_port ? origin->host : origin->host + ":" + origin->port;
}

}  // namespace tessary::plugins
