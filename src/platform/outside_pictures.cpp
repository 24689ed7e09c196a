/*
 * Downloads a picture named by a percent-encoded URL and tells its type from its leading bytes.
 * The scope is asked about the decoded URL before the request and about redirects during it, and
 * the size is limited while blocks arrive. Only a complete body with a success status gets as far
 * as the type check.
 */
#include "platform/outside_pictures.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "platform/asset_server.h"
#include "support/http_client.h"

namespace tessary::platform {

namespace {

// A banner or an icon is far smaller; anything larger is not a picture for a list.
constexpr size_t kMostBytes = size_t{16} << 20;

// The size test comes first so that the comparison stays inside the bytes. The cast matters where
// char is signed: 0x89 would otherwise be negative and never equal 137.
bool has_at(std::span<const uint8_t> bytes, size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin() + offset,
                                                             [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

}  // namespace

std::optional<std::string> picture_type(std::span<const uint8_t> bytes) {
  using namespace std::string_view_literals;
  if (has_at(bytes, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (has_at(bytes, 0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (has_at(bytes, 0, "GIF87a"sv) || has_at(bytes, 0, "GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 hold the RIFF length, which varies, so they are skipped.
  if (has_at(bytes, 0, "RIFF"sv) && has_at(bytes, 8, "WEBP"sv)) return "image/webp";
  // The first four bytes are the length of the box, so its name and brand start at offset 4.
  if (has_at(bytes, 4, "ftypavif"sv) || has_at(bytes, 4, "ftypavis"sv)) return "image/avif";
  return std::nullopt;
}

std::expected<OutsidePicture, std::string> read_outside_picture(const FetchScope& scope, std::string_view encoded_url) {
  // Decoded before the scope is asked, so the scope judges the same text that is requested.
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
    // Tested before appending, so the buffer never passes 16777216 bytes; a picture of exactly
    // that size is still accepted.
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
  auto type = picture_type(picture.bytes);
  if (!type) return std::unexpected(fmt::format("{}: not a picture", url));
  picture.content_type = std::move(*type);
  return picture;
}

}  // namespace tessary::platform
