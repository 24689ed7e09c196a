#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessary {

// Where the outside services live. Each value is a base URL (scheme, host,
// optional port, no trailing "/") except the update manifest, a whole URL.
// Users behind a mirror and end-to-end tests change them in "hosts.json" in
// the application's configuration folder; a key not given keeps its default.
struct HostSettings {
  std::string inventory = "https://openfpga-cores-inventory.github.io";  // core inventory, platform list
  std::string archive = "https://archive.org";                          // required files' metadata and downloads
  std::string firmware = "https://www.analogue.co";                     // the device maker's firmware pages
  std::string news_feed = "https://openfpga-cores-inventory.github.io";  // the news feed
  std::string code_hosting = "https://github.com";                      // releases on the code-hosting site
  std::string code_hosting_api = "https://api.github.com";
  std::string code_hosting_raw = "https://raw.githubusercontent.com";
  std::string release_assets = "https://objects.githubusercontent.com";
  std::string maker_pages = "https://tessary.github.io";  // the maker's own pages site
  std::string update_manifest = "https://github.com/tessary/tessary/releases/latest/download/latest.json";

  // The host names a code-hosting token may be sent to: those of the
  // code-hosting site and its API.
  std::vector<std::string> token_hosts() const;
};

// The file's name in the configuration folder (platform::PathService::host_settings_file).
// The page's file service must never write it.
inline constexpr const char* kHostSettingsFile = "hosts.json";

struct LoadedHostSettings {
  HostSettings hosts;
  // What was wrong with the file, one line each; the affected keys kept their defaults.
  std::vector<std::string> problems;
};

// Reads the optional file: absent gives the defaults silently; a file that
// cannot be read or parsed, or holds no object, gives the defaults and a
// problem; a key whose value is not an http(s) URL, or no string at all, keeps
// its default and gives a problem, and every other key is taken.
LoadedHostSettings load_host_settings(const std::filesystem::path& file);

}  // namespace tessary
