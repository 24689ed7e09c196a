#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"
#include "support/json_record.h"

namespace tessary::install_zip {

// An earlier core that a core replaces; its folder under "Cores" is
// author.shortname.
struct CoreUpdateDetails {
  std::string author;
  std::string platform_id;
  std::string shortname;
  friend bool operator==(const CoreUpdateDetails&, const CoreUpdateDetails&) = default;
};
TESSARY_RECORD(CoreUpdateDetails, author, platform_id, shortname)

struct LicenseInfo {
  std::string filename;
  friend bool operator==(const LicenseInfo&, const LicenseInfo&) = default;
};
TESSARY_RECORD(LicenseInfo, filename)

// A core folder's "updaters.json". Only `previous` means anything to us;
// the rest is passed on to the page.
struct UpdatersFile {
  std::optional<std::vector<CoreUpdateDetails>> previous;
  std::optional<std::vector<std::string>> plugins;
  std::optional<LicenseInfo> license;
  friend bool operator==(const UpdatersFile&, const UpdatersFile&) = default;
};
TESSARY_RECORD(UpdatersFile, previous, plugins, license)

// The file of one core folder: nothing when it is not there, else the
// record, or the I/O error, or "Failed to parse JSON file <path>: <message>".
std::expected<std::optional<UpdatersFile>, Error> read_updaters_json(const std::filesystem::path& core_folder);

// The file of every folder of `cores_folder` that holds one, by folder name
// in listing order. The first failure ends the whole listing.
std::expected<std::vector<std::pair<std::string, UpdatersFile>>, Error> read_all_updaters_files(
    const std::filesystem::path& cores_folder);

}  // namespace tessary::install_zip
