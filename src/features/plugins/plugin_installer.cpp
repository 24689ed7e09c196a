/*
 * Installs or updates plug-ins from their repositories' latest releases, one address at a time.
 * For each, update_plugins settles the id and folder, asks for the release, compares it with the
 * installed copy, and downloads only when they differ. Many faults of a single address are logged
 * and passed over, while errors handed up through TRY end the whole call and drop the list built
 * so far, though files already in place stay. The metadata record ties the steps together: it
 * tells which repository owns a folder and which version and module hash it should hold.
 */
#include "features/plugins/plugin_installer.h"

#include <fmt/format.h>

#include <functional>

#include "features/plugins/plugin_folder.h"
#include "features/plugins/repository_address.h"
#include "support/atomic_file.h"
#include "support/digest.h"
#include "support/http_client.h"
#include "support/log.h"
#include "support/read_file.h"

namespace tessary::plugins {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAccept = "application/vnd.github.v3+json";

auto logger() { return log::target("tessary::commands::plugins"); }

bool is_https(std::string_view url) {
  const auto origin = http::url_origin(url);
  return origin && origin->scheme == "https" && !origin->host.empty();
}

// A header value holds no control character but tab.
bool valid_header_value(std::string_view value) {
  // Unsigned, because a signed char would make bytes from 0x80 up negative and so refuse them as
  // below 0x20.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool success(long status) { return status >= 200 && status <= 299; }

// Sets no bearer token: look_up_release adds one to its own request, so the asset downloads are
// built without it.
http::Request request_for(const std::string& url, const InstallSettings& settings, std::chrono::milliseconds timeout) {
  http::Request request;
  request.url = url;
  request.headers = {{"Accept", kAccept}};
  request.total_timeout = timeout;
  request.ca_file = settings.ca_file;
  request.allow_redirect = is_https;
  request.redirect_refusal = "only https is spoken";
  return request;
}

// What a download brought: the final response, and whether the body was
// cut off at the cap or not read at all (a status other than 2xx).
struct Fetched {
  http::Response response;
  bool too_big = false;
};

// Streams a body into `sink`, at most `max` bytes; a status other than 2xx
// ends the transfer at its headers. The sink's own failure stops it too.
std::expected<Fetched, Error> fetch_capped(http::Request request, uint64_t max,
                                           const std::function<bool(std::string_view)>& sink) {
  Fetched out;
  uint64_t received = 0;
  request.on_response = [](const http::Response& response) { return success(response.status); };
  auto response = TRY(http::fetch(request, [&](std::string_view block) {
    // Compares with what is left rather than adding, so no sum can overflow; a body of exactly
    // `max` bytes still passes.
    if (block.size() > max - received) {
      out.too_big = true;
      return false;
    }
    received += block.size();
    return sink(block);
  }));
  out.response = std::move(response);
  return out;
}

std::expected<Fetched, Error> fetch_text(const http::Request& request, uint64_t max, std::string& body) {
  return fetch_capped(request, max, [&body](std::string_view block) {
    body.append(block);
    return true;
  });
}

// The latest release's answer; a 403 to a request with the token is asked once more without it.
std::expected<std::pair<http::Response, std::string>, Error> look_up_release(
    const std::string& address, const Repository& repository, const std::optional<std::string>& bearer,
    const InstallSettings& settings) {
  const std::string url = fmt::format("{}/repos/{}/{}/releases/latest", settings.api_base,
                                      http::path_segment(repository.owner), http::path_segment(repository.name));
  if (!is_https(url)) return std::unexpected(Error::message(fmt::format("Refusing {}: only https is spoken", url)));
  http::Request request = request_for(url, settings, settings.lookup_timeout);
  request.token_hosts = settings.token_hosts;
  // Each attempt starts with its own empty body, so text from a 403 answer cannot end up in front
  // of the second one.
  auto send = [&](bool with_token) -> std::expected<std::pair<http::Response, std::string>, Error> {
    request.bearer_token = with_token ? bearer : std::nullopt;
    std::string body;
    auto fetched = TRY(fetch_text(request, settings.max_release_bytes, body));
    if (fetched.too_big) {
      return std::unexpected(Error::message(fmt::format("error decoding response body: more than {} bytes from {}",
                                                        settings.max_release_bytes, url)));
    }
    return std::pair{std::move(fetched.response), std::move(body)};
  };
  auto answer = send(bearer.has_value());
  // A token can be refused for a repository that is readable without it. Only an answered 403 is
  // retried; a transport error, or an answer to a request sent without a token, goes back as it
  // is.
  if (answer && bearer && answer->first.status == 403) {
    logger()->warn("403 Forbidden for {}. Retrying without Authorization header...", address);
    answer = send(false);
  }
  return answer;
}

// The pointer leads into `release`, which must outlive it; names are compared exactly, and the
// first match wins.
const GithubAsset* find_asset(const GithubRelease& release, std::string_view name) {
  for (const auto& asset : release.assets) {
    if (asset.name == name) return &asset;
  }
  return nullptr;
}

// Whether the installed copy is this release, with the module it recorded.
bool is_current(const fs::path& folder, const std::string& version) {
  auto meta = read_plugin_meta(folder / kMetaFile);
  if (!meta || meta->version != version) return false;
  // Hashing the file as well as comparing versions means a missing or altered module is installed
  // again even when the tag has not changed.
  auto module = read_whole_file(folder / kModuleFile);
  return module && digest::sha256_hex(*module) == meta->sha256;
}

// Whether the folder belongs to another repository whose id is the same text.
bool taken_by_other(const fs::path& folder, const Repository& repository, const std::string& web_host) {
  // A folder without readable metadata, or whose recorded address does not parse, counts as free,
  // so an unfinished install can be redone.
  auto meta = read_plugin_meta(folder / kMetaFile);
  if (!meta) return false;
  auto owner = parse_repository_address(meta->github_url, web_host);
  return owner && !(*owner == repository);
}

// What an install step ends with: done, the address skipped (already
// logged), or the end of the whole call.
enum class Step { Done, Skipped };

// Returns Skipped for faults of the release itself, which are logged here, and an error for
// transport and file failures. Nothing replaces an installed file until both downloads have
// succeeded.
std::expected<Step, Error> install(const std::string& address, const std::string& id, const fs::path& folder,
                                   const GithubRelease& release, const InstallSettings& settings) {
  const std::string& version = release.tag_name;
  logger()->debug("Updating/Installing plugin {} to v{}", id, version);
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) return std::unexpected(Error::io(made));
  const GithubAsset* module_asset = find_asset(release, kModuleFile);
  const GithubAsset* info_asset = find_asset(release, kInfoFile);
  if (!module_asset || !info_asset) {
    logger()->error("Release {} for {} is missing plugin.wasm or plugin.json", version, id);
    return Step::Skipped;
  }
  for (const GithubAsset* asset : {module_asset, info_asset}) {
    if (!is_https(asset->browser_download_url)) {
      logger()->error("Release {} for {}: {} is not offered over https", version, id, asset->name);
      return Step::Skipped;
    }
  }
  auto skipped = [&](const GithubAsset& asset, const Fetched& fetched, uint64_t cap) {
    if (fetched.too_big) {
      logger()->error("Release {} for {}: {} is larger than {} bytes", version, id, asset.name, cap);
    } else {
      logger()->error("Release {} for {}: downloading {} answered {}", version, id, asset.name,
                      fetched.response.status_text());
    }
    return Step::Skipped;
  };

  // The description first, whole and parsed, before anything is written.
  std::string info_text;
  auto info_fetched = TRY(fetch_text(request_for(info_asset->browser_download_url, settings, settings.lookup_timeout),
                                     settings.max_info_bytes, info_text));
  if (info_fetched.too_big || !success(info_fetched.response.status)) {
    return skipped(*info_asset, info_fetched, settings.max_info_bytes);
  }
  if (auto info = json::from_text<PluginInfo>(info_text); !info) {
    logger()->error("Release {} for {} has a plugin.json that cannot be read: {}", version, id, info.error().message);
    return Step::Skipped;
  }

  // The module goes to its file as it arrives and is hashed from the same blocks, so it need not
  // be held in memory whole here. On an early return below it is never committed, and the
  // installed module stays.
  auto module_file = TRY(AtomicFile::create(folder / kModuleFile, 0644));
  digest::Sha256 sha256;
  std::optional<Error> write_failure;
  auto module_fetched = fetch_capped(
      request_for(module_asset->browser_download_url, settings, settings.download_timeout), settings.max_module_bytes,
      [&](std::string_view block) {
        sha256.update(block);
        if (auto appended = module_file.append(block); !appended) {
          write_failure = appended.error();
          return false;
        }
        return true;
      });
  // A failed append stops the transfer from inside the sink, so its own error is looked at first
  // and reported instead of the transfer's outcome.
  if (write_failure) return std::unexpected(*write_failure);
  if (!module_fetched) return std::unexpected(module_fetched.error());
  if (module_fetched->too_big || !success(module_fetched->response.status)) {
    return skipped(*module_asset, *module_fetched, settings.max_module_bytes);
  }

  // Both files are written and sealed before either is committed, so a failure to write the
  // description leaves the installed pair as it was.
  auto module_sealed = TRY(std::move(module_file).seal());
  auto info_file = TRY(AtomicFile::create(folder / kInfoFile, 0644));
  TRY(info_file.append(info_text));
  auto info_sealed = TRY(std::move(info_file).seal());
  // If an update stops between the commits, the old metadata still holds the old version: going
  // from v1 to v2, is_current finds v1 and the next call installs again.
  TRY(std::move(module_sealed).commit());
  TRY(std::move(info_sealed).commit());

  // Last: until it is in place, the next listing sees an install to finish.
  const PluginMeta meta{version, address, digest::to_hex(sha256.finish())};
  TRY(write_file_atomically(folder / kMetaFile, json::to_text_pretty(meta), 0644));
  return Step::Done;
}

}  // namespace

std::expected<std::vector<InstalledPlugin>, Error> update_plugins(
    const std::vector<std::string>& addresses, const std::optional<std::string>& token,
    const InstallSettings& settings) {
  std::optional<std::string> bearer = token;
  // A token unfit for a header is dropped rather than failing the call; the lookups then go
  // without one.
  if (bearer && !valid_header_value(*bearer)) {
    logger()->warn("Provided GitHub token contains invalid characters.");
    bearer.reset();
  }
  std::vector<InstalledPlugin> installed;
  for (const std::string& address : addresses) {
    auto repository = parse_repository_address(address, settings.web_host);
    // The id becomes a path just below, so it must name one folder before it is joined to the data
    // folder.
    if (!repository || !is_plugin_id(repository->id())) {
      logger()->warn("Invalid GitHub URL format, skipping: {}", address);
      continue;
    }
    const std::string id = repository->id();
    const fs::path folder = settings.data_dir / id;
    // "a-b/c" and "a/b-c" give one id: the folder stays with the repository that has it.
    if (taken_by_other(folder, *repository, settings.web_host)) {
      logger()->error("Plugin id {} of {} belongs to another repository, skipping", id, address);
      continue;
    }

    auto answer = TRY(look_up_release(address, *repository, bearer, settings));
    auto& [response, body] = answer;
    // Skipping here also leaves the plug-in out of the answer, even when an older copy is
    // installed.
    if (!success(response.status)) {
      logger()->error("Failed to fetch release for {}: {}", address, response.status_text());
      continue;
    }
    // An answer that does not parse ends the whole call, unlike a downloaded plugin.json that does
    // not parse inside install.
    auto release = json::from_text<GithubRelease>(body);
    if (!release) {
      return std::unexpected(Error::message(fmt::format("error decoding response body: {}", release.error().message)));
    }
    const std::string& version = release->tag_name;

    if (is_current(folder, version)) {
      logger()->debug("Plugin {} is up to date (v{})", id, version);
    } else {
      auto step = TRY(install(address, id, folder, *release, settings));
      if (step == Step::Skipped) continue;
    }

    std::error_code made;
    // Done for up-to-date plug-ins too, so a host folder that was removed comes back; an existing
    // one is no error.
    fs::create_directories(folder / kHostFolder, made);
    if (made) return std::unexpected(Error::io(made));
    auto info = TRY(read_plugin_info(folder / kInfoFile));
    installed.push_back({id, version, info.name, address, info.logo_url, info.description});
  }
  return installed;
}

}  // namespace tessary::plugins
