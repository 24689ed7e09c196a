/*
 * Loads the addresses of outside services from an optional JSON file over built-in defaults.
 * load_host_settings reads and parses the text, then passes each key to take, which either
 * overwrites the default or leaves it and records a problem. http_host judges the URLs there, and
 * token_hosts uses it again to name the hosts that may receive the token. Loading has no error
 * return: the caller gets usable settings and a list of messages.
 */
#include "support/host_settings.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

#include "support/json_record.h"
#include "support/read_file.h"

namespace tessary {

namespace {

// The file as written by a user: every key optional, each judged on its own,
// so that one value of the wrong kind does not cost the others.
struct HostFile {
  // Held as raw JSON so that a number or a list still parses here and is judged later by take.
  std::optional<nlohmann::json> inventory;
  std::optional<nlohmann::json> archive;
  std::optional<nlohmann::json> firmware;
  std::optional<nlohmann::json> news_feed;
  std::optional<nlohmann::json> code_hosting;
  std::optional<nlohmann::json> code_hosting_api;
  std::optional<nlohmann::json> code_hosting_raw;
  std::optional<nlohmann::json> release_assets;
  std::optional<nlohmann::json> maker_pages;
  std::optional<nlohmann::json> update_manifest;
};
TESSARY_RECORD(HostFile, inventory, archive, firmware, news_feed, code_hosting, code_hosting_api, code_hosting_raw,
               release_assets, maker_pages, update_manifest)

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The lower-case host of an http(s) URL, or nothing when it is not one.
std::optional<std::string> http_host(const std::string& text) {
  // With no flags set, libcurl refuses text without a scheme and schemes it does not support.
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<std::string> out;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string_view s(scheme);
    // The host is copied into `out` before the two libcurl strings are freed below; `s` must not
    // be used after that either.
    if ((s == "http" || s == "https") && *host != '\0') out = host;
  }
  curl_free(scheme);
  curl_free(host);
  // Host names ignore case, so lowering them lets the callers compare them as plain text.
  if (out) std::transform(out->begin(), out->end(), out->begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Takes one key's value into `setting`, which still holds the default on entry; that is why the
// messages can name it as the value in use. With `base_url`, trailing slashes are dropped, so a
// value ending in two of them loses both.
void take(const char* key, const std::optional<nlohmann::json>& given, bool base_url, std::string& setting,
          std::vector<std::string>& problems) {
  // An absent key is normal and gives no message.
  if (!given) return;
  if (!given->is_string()) {
    problems.push_back(fmt::format("{}: expected a string, found {}; using {}", key, given->type_name(), setting));
    return;
  }
  const std::string& url = given->get_ref<const std::string&>();
  if (!http_host(url)) {
    problems.push_back(fmt::format("{}: `{}` is not an http or https URL; using {}", key, url, setting));
    return;
  }
  setting = url;
  while (base_url && setting.ends_with('/')) setting.pop_back();
}

}  // namespace

std::vector<std::string> HostSettings::token_hosts() const {
  std::vector<std::string> hosts;
  for (const std::string* url : {&code_hosting, &code_hosting_api}) {
    // When site and API share a host, it is listed once; a setting that is no http(s) URL adds
    // nothing.
    if (auto host = http_host(*url); host && std::find(hosts.begin(), hosts.end(), *host) == hosts.end()) {
      hosts.push_back(std::move(*host));
    }
  }
  return hosts;
}

LoadedHostSettings load_host_settings(const std::filesystem::path& file) {
  LoadedHostSettings loaded;
  auto text = read_whole_file(file);
  if (!text) {
    // Only a missing file is silent. Other failures, such as a lack of permission, are reported,
    // so that a user learns why the file had no effect.
    if (text.error().os_error() != ENOENT) {
      loaded.problems.push_back(
          fmt::format("{} cannot be read: {}; using the default hosts", file.string(), text.error().text()));
    }
    return loaded;
  }
  auto parsed = json::from_text<HostFile>(*text);
  if (!parsed) {
    loaded.problems.push_back(
        fmt::format("{}: {}; using the default hosts", file.string(), parsed.error().message));
    return loaded;
  }
  HostSettings& hosts = loaded.hosts;
  auto& problems = loaded.problems;
  take("inventory", parsed->inventory, true, hosts.inventory, problems);
  take("archive", parsed->archive, true, hosts.archive, problems);
  take("firmware", parsed->firmware, true, hosts.firmware, problems);
  take("news_feed", parsed->news_feed, true, hosts.news_feed, problems);
  take("code_hosting", parsed->code_hosting, true, hosts.code_hosting, problems);
  take("code_hosting_api", parsed->code_hosting_api, true, hosts.code_hosting_api, problems);
  take("code_hosting_raw", parsed->code_hosting_raw, true, hosts.code_hosting_raw, problems);
  take("release_assets", parsed->release_assets, true, hosts.release_assets, problems);
  take("maker_pages", parsed->maker_pages, true, hosts.maker_pages, problems);
  // The manifest is a complete URL and not a base to append to, so it is kept exactly as written.
  take("update_manifest", parsed->update_manifest, false, hosts.update_manifest, problems);
  return loaded;
}

}  // namespace tessary
