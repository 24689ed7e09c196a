/*
 * Reads the firmware list and the details of one version from a site's JSON pages. Both fetches
 * build an address from the given site and hand it to one template, which downloads the body,
 * decodes it to text and parses it into the wanted record.
 */
#include "firmware/firmware_site.h"

#include <fmt/format.h>

#include "support/http_client.h"

namespace tessary::firmware {

namespace {

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works byte by byte, so "1.1 beta" becomes "1.1%20beta" and a two-byte UTF-8 letter becomes two
// escapes. A "/" turns into "%2F" and so cannot start another path segment.
std::string percent_encoded_segment(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (is_unreserved(c)) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  // "." and ".." would be taken as steps in the path, not as a name.
  if (out == "." || out == "..") {
    std::string dots;
    for (size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

template <class Record>
std::expected<Record, Error> fetch_record(const std::string& url) {
  http::Request request;
  request.url = url;
  auto fetched = http::fetch_all(request);
  if (!fetched) return std::unexpected(fetched.error());
  const auto& [response, body] = *fetched;
  auto record = json::from_text<Record>(http::decode_text(response, body));
  // The parser's error type is its own, so only its message is carried over; a transfer error
  // above passes unchanged.
  if (!record) return std::unexpected(Error::message(record.error().message));
  return std::move(*record);
}

}  // namespace

std::string details_path(std::string_view version) {
  return fmt::format("/support/pocket/firmware/{}/details", percent_encoded_segment(version));
}

std::expected<std::vector<FirmwareListItem>, Error> fetch_firmware_list(const std::string& site) {
  return fetch_record<std::vector<FirmwareListItem>>(site + "/support/pocket/firmware/list");
}

std::expected<FirmwareDetails, Error> fetch_firmware_details(const std::string& site, std::string_view version) {
  return fetch_record<FirmwareDetails>(site + details_path(version));
}

}  // namespace tessary::firmware
