/*
 * Holds the firmware pages' JSON records as plain values, a short one for the release list and a
 * fuller one for a single release. The macro after each struct names the fields to map, so a new
 * field must be added there too.
 */
#pragma once

#include <optional>
#include <string>

#include "support/json_record.h"

namespace tessary::firmware {

// One release in the device maker's list.
struct FirmwareListItem {
  std::string version;
  std::string product;
  std::string published_at;
  std::string url;
  friend bool operator==(const FirmwareListItem&, const FirmwareListItem&) = default;
};
TESSARY_RECORD_KEYS(FirmwareListItem, (version, "version"), (product, "product"), (published_at, "publishedAt"),
                    (url, "url"))

// One release's detail record; the notes are HTML.
struct FirmwareDetails {
  std::string version;
  std::string product;
  std::string published_at;
  std::string url;
  // This and the next two fields may be empty, so test them before use.
  std::optional<std::string> download_url;
  std::optional<std::string> file_size;
  std::optional<std::string> md5;
  std::string release_notes_html;
  friend bool operator==(const FirmwareDetails&, const FirmwareDetails&) = default;
};
TESSARY_RECORD(FirmwareDetails, version, product, published_at, url, download_url, file_size, md5, release_notes_html)

}  // namespace tessary::firmware
