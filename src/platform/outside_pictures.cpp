#include "platform/outside_pictures.h"

#include <fmt/format.h>

#include <chrono>

#include "platform/asset_server.h"
#include "support/http_client.h"

namespace tessary::platform {

namespace {

// A banner or an icon is far smaller; anything larger is not a picture for a list.
constexpr size_t kMostBytes = size_t{16} << 20;

}  // namespace

std::expected<OutsidePicture, std::string> read_outside_picture(const FetchScope& scope, std::string_view encoded_url) {
  const std::string url = percent_decode(encoded_url);
  if (!scope.allows(url)) return std::unexpected(fmt::format("url not allowed on the configured scope: {}", url));
  http::Request request;
  request.url = url;
  request.total_timeout = std::chrono::seconds(60);
  request.allow_redirect = [&scope](std::string_view next) { return scope.allows(next); };
  request.redirect_refusal = "url not allowed on the configured scope";
  OutsidePicture picture;
  bool too_large = false;
  auto response = http::fetch(request, [&](std::string_view block) {
    if (picture.bytes.size() + block.size() > kMostBytes) {
      too_large = true;
      return false;
    }
    picture.bytes.insert(picture.bytes.end(), block.begin(), block.end());
    return true;
  });
  if (!response) return std::unexpected(response.error().text());
  if (too_large) return std::unexpected(fmt::format("{}: larger than {} bytes", url, kMostBytes));
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(fmt::format("{}: {}", url, response->status_text()));
  }
  picture.content_type = response->header("content-type").value_or("application/octet-stream");
  return picture;
}

}  // namespace tessary::platform
