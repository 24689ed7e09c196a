#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "features/firmware/firmware_records.h"
#include "support/error.h"

namespace tessary::firmware {

// The device maker's firmware pages on `site` (a base URL). The status is
// not looked at: an error page fails as a body that is not the expected
// JSON. Failures carry the HTTP client's or the JSON reader's text.
std::expected<std::vector<FirmwareListItem>, Error> fetch_firmware_list(const std::string& site);
std::expected<FirmwareDetails, Error> fetch_firmware_details(const std::string& site, std::string_view version);

// The detail page's path for a version, which stays one path segment.
std::string details_path(std::string_view version);

}  // namespace tessary::firmware
