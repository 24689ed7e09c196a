#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "features/plugins/plugin_records.h"
#include "support/error.h"

namespace tessary::plugins {

struct InstallSettings {
  std::filesystem::path data_dir;  // plug-in folders sit directly in it
  std::string api_base;            // the code-hosting service's REST interface, https
  std::string web_host;            // its web host name, taken off the front of addresses
  std::vector<std::string> token_hosts;  // the only hosts the token goes to (over https)
  std::string ca_file;                   // certificates trusted instead of the system's; empty: the system's
  std::chrono::milliseconds lookup_timeout{60000};
  std::chrono::milliseconds download_timeout{15 * 60000};
  uint64_t max_release_bytes = 8 << 20;
  uint64_t max_module_bytes = 64 << 20;
  uint64_t max_info_bytes = 1 << 20;
};

// Brings every listed plug-in up to its repository's latest release, one
// address after the other, and describes those that are installed. Only
// https is spoken; a download answered with anything but 2xx, too large, or
// a "plugin.json" that does not parse skips that address; files are written
// under temporary names and renamed, "metadata.json" last, with the
// module's SHA-256 in it. Transport failures and local file errors end the
// whole call, as does a missing or broken "plugin.json" already installed.
std::expected<std::vector<InstalledPlugin>, Error> update_plugins(
    const std::vector<std::string>& addresses, const std::optional<std::string>& token,
    const InstallSettings& settings);

}  // namespace tessary::plugins
