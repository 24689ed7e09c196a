/*
 * Fetches the firmware list and detail pages and turns their bodies into records. The public
 * fetchers only build the address; one shared template sends the request, decodes the text and
 * parses it as the record type asked for.
 */
#include "features/firmware/firmware_site.h"

#include <fmt/format.h>

#include "support/http_client.h"

namespace tessary::firmware {

namespace {

template <class Record>
std::expected<Record, Error> fetch_record(const std::string& url) {
  http::Request request;
  request.url = url;
  auto fetched = TRY(http::fetch_all(request));
  const auto& [response, body] = fetched;
  auto record = json::from_text<Record>(http::decode_text(response, body));
  // Only the parser's message goes on, wrapped in the common error type that transport failures
  // use too.
  if (!record) return std::unexpected(Error::message(record.error().message));
  return std::move(*record);
}

}  // namespace

std::string details_path(std::string_view version) {
  return fmt::format("/support/pocket/firmware/{}/details", http::path_segment(version));
}

std::expected<std::vector<FirmwareListItem>, Error> fetch_firmware_list(const std::string& site) {
  return fetch_record<std::vector<FirmwareListItem>>(site + "/support/pocket/firmware/list");
}

std::expected<FirmwareDetails, Error> fetch_firmware_details(const std::string& site, std::string_view version) {
  return fetch_record<FirmwareDetails>(site + details_path(version));
}

}  // namespace tessary::firmware
