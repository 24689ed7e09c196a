#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The signed self-updater: a release manifest announces a version and, per
// target, the new executable and its minisign signature. An update replaces
// our own executable file; the page then restarts the application.
namespace tessary::platform {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // https only
  std::string public_key;              // base64 text of a minisign public-key file
  std::string current_version;
  std::string target;                  // operating system and architecture, as "linux-x86_64"
  std::filesystem::path executable;    // the file an update replaces
  std::string ca_file;                 // certificates trusted instead of the system's (tests); empty: the system's
};

// This build's target key in the manifest's `platforms`.
std::string updater_target();

struct AvailableUpdate {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::ordered_json raw_json;  // the whole manifest
  std::string download_url;
  std::string signature;

  // {available, currentVersion, version, date, body, rawJson} for the page.
  nlohmann::ordered_json record() const;
};

// Asks the endpoints in order for a manifest; nothing when the newest
// release is not newer than the running version.
std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(const UpdaterSettings& settings);

// Downloads the update, verifies its signature and only then puts it in
// place of the executable (beside it, flushed, renamed over it).
std::expected<void, std::string> install_update(const AvailableUpdate& update, const UpdaterSettings& settings);

// Semantic versions compared by precedence (build metadata ignored, a
// leading "v" allowed): below 0 when `a` is older, 0 when equal, above 0 when
// newer; nothing when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace tessary::platform
