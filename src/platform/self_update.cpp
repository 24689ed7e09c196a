/*
 * Finds, downloads and installs a newer version of the application's own executable.
 * check_for_update asks the endpoints in turn, parses the first usable manifest, compares versions
 * and picks the entry for this platform. Its AvailableUpdate carries the address and signature
 * that install_update needs to download the file, verify it and put it in place of the executable.
 * Both steps go through https_get, and errors travel back as text. No state is kept between the
 * two calls, so the caller holds the update and passes the settings to each.
 */
#include "platform/self_update.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>
#include <compare>

#include "platform/minisign.h"
#include "support/atomic_file.h"
#include "support/error.h"
#include "support/http_client.h"
#include "support/log.h"

namespace tessary::platform {

namespace {

// The limits handed to http::fetch_all, which returns the body in memory: 4 << 20 is 4 MiB for a
// manifest, 1 << 30 is 1 GiB for the update itself.
constexpr size_t kMaxManifestBytes = size_t{4} << 20;
constexpr size_t kMaxUpdateBytes = size_t{1} << 30;
// Reported only when the endpoint list is empty, since each failing endpoint overwrites it with
// its own error.
constexpr const char* kNoManifest = "Could not fetch a valid release JSON from the remote";

std::shared_ptr<spdlog::logger> logger() { return log::target("tessary::updater"); }

// A parsed version. An empty `pre` means a full release, and build metadata after "+" is not kept.
struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

// Accepts plain decimal digits only: "0" and "10" pass, while "", "01", "-1", "1a" and a value
// beyond 64 bits give nothing.
std::optional<uint64_t> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Always returns at least one part, and keeps empty ones: "1..2" gives "1", "" and "2", so callers
// can reject them. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool is_identifier(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

// "v1.4.0-rc.2+b-7" loses the "v" and the "+b-7", then yields 1, 4, 0 and the identifiers "rc" and
// "2". Exactly three core numbers are required, so "1.4" gives nothing.
std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Cut before the search for the dash, because build metadata may contain dashes of its own.
  text = text.substr(0, text.find('+'));
  Version version;
  const size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
      version.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// Numbers compare by value, so "9" comes before "10", where a text comparison would reverse them.
int compare_identifiers(const std::string& a, const std::string& b) {
  auto na = number(a), nb = number(b);
  if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  if (na) return -1;  // numeric identifiers sort before alphanumeric ones
  if (nb) return 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The search resumes behind the inserted text, so a value that itself contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The target is split at its first dash: "linux-x86_64" gives "linux" for {{target}} and "x86_64"
// for {{arch}}.
std::string endpoint_url(std::string url, const UpdaterSettings& settings) {
  const std::string os = settings.target.substr(0, settings.target.find('-'));
  const std::string arch = settings.target.substr(settings.target.find('-') + 1);
  const std::pair<std::string_view, std::string_view> variables[] = {
      {"current_version", settings.current_version}, {"target", os}, {"arch", arch}, {"bundle_type", "bin"}};
  for (const auto& [name, value] : variables) {
    // fmt writes a doubled brace as one, so this format yields the name in two pairs of braces.
    // The next line catches the same placeholder when the endpoint has been percent-encoded.
    url = replace_all(std::move(url), fmt::format("{{{{{}}}}}", name), value);
    url = replace_all(std::move(url), fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  return url;
}

bool is_https(std::string_view url) {
  auto origin = http::url_origin(url);
  return origin && origin->scheme == "https";
}

// The callback covers redirect targets only, so callers check the first address with is_https
// themselves.
http::Request https_get(const std::string& url, const UpdaterSettings& settings, std::string accept) {
  http::Request request;
  request.url = url;
  request.headers = {{"Accept", std::move(accept)},
                     {"User-Agent", fmt::format("tessary-updater/{}", settings.current_version)}};
  request.ca_file = settings.ca_file;
  request.allow_redirect = [](std::string_view next) { return is_https(next); };
  request.redirect_refusal = "https is required";
  return request;
}

std::expected<std::string, std::string> text_member(const nlohmann::ordered_json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  if (!it->is_string()) return std::unexpected(fmt::format("invalid type: field `{}` is not a string", key));
  return it->get<std::string>();
}

// A value of the wrong type counts as absent, so a malformed note or date does not spoil the
// manifest.
std::optional<std::string> optional_text(const nlohmann::ordered_json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  nlohmann::ordered_json platforms;
  nlohmann::ordered_json raw;
};

// Checks the entries of all platforms, not just ours, so one malformed entry rejects the whole
// manifest. check_for_update relies on this when it reads "url" and "signature" without testing
// them.
std::expected<Manifest, std::string> parse_manifest(const std::string& body) {
  // The last argument turns exceptions off; a syntax error then shows as a discarded value.
  auto raw = nlohmann::ordered_json::parse(body, nullptr, false);
  if (raw.is_discarded()) return std::unexpected(std::string("the response is not JSON"));
  if (!raw.is_object()) return std::unexpected(std::string("invalid type: expected a JSON object"));
  Manifest manifest;
  auto version = TRY(text_member(raw, "version"));
  if (!parse_version(version)) return std::unexpected(fmt::format("`{}` is not a semantic version", version));
  manifest.version = version;
  manifest.notes = optional_text(raw, "notes");
  manifest.pub_date = optional_text(raw, "pub_date");
  auto platforms = raw.find("platforms");
  if (platforms == raw.end()) return std::unexpected(std::string("missing field `platforms`"));
  if (!platforms->is_object()) return std::unexpected(std::string("invalid type: field `platforms` is not an object"));
  for (const auto& [name, entry] : platforms->items()) {
    if (!entry.is_object()) return std::unexpected(fmt::format("invalid type: platform `{}` is not an object", name));
    for (const char* key : {"url", "signature"}) {
      auto value = text_member(entry, key);
      if (!value) return std::unexpected(fmt::format("platform `{}`: {}", name, value.error()));
    }
  }
  manifest.platforms = *platforms;
  // `platforms` points into `raw`, so it has to be copied before this move.
  manifest.raw = std::move(raw);
  return manifest;
}

// One endpoint's answer: a manifest, nothing (204), or why it gave none.
std::expected<std::optional<Manifest>, std::string> ask_endpoint(const std::string& url,
                                                                 const UpdaterSettings& settings) {
  if (!is_https(url)) {
    std::string why = fmt::format("the update endpoint {} does not use https", url);
    logger()->error("failed to check for updates: {}", why);
    return std::unexpected(why);
  }
  auto fetched = http::fetch_all(https_get(url, settings, "application/json"), kMaxManifestBytes);
  if (!fetched) {
    logger()->error("failed to check for updates: {}", fetched.error().text());
    return std::unexpected(fetched.error().text());
  }
  const auto& [response, body] = *fetched;
  if (response.status < 200 || response.status > 299) {
    logger()->error("update endpoint did not respond with a successful status code");
    return std::unexpected(http::status_error(response).text());
  }
  // Tested before parsing, as a 204 answer has no body and would fail as JSON.
  if (response.status == 204) {
    logger()->debug("update endpoint returned 204 No Content");
    return std::optional<Manifest>();
  }
  logger()->debug("update response: {}", body);
  auto manifest = parse_manifest(body);
  if (!manifest) {
    logger()->error("failed to deserialize update response: {}", manifest.error());
    return std::unexpected(manifest.error());
  }
  logger()->debug("parsed release response {}", manifest->raw.dump());
  return std::optional<Manifest>(std::move(*manifest));
}

}  // namespace

// Fixed at compile time. The text has to match a key of the manifest's "platforms" object, with or
// without "-bin" after it.
std::string updater_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

// Gives -1, 0 or 1, or nothing if either text does not parse. 1.2.0-rc.1 sorts before 1.2.0, and
// versions that differ only in build metadata are equal.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  if (auto order = std::tie(va->major, va->minor, va->patch) <=> std::tie(vb->major, vb->minor, vb->patch);
      order != 0) {
    return order < 0 ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
  for (size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i) {
    if (int order = compare_identifiers(va->pre[i], vb->pre[i]); order != 0) return order;
  }
  // All shared identifiers are equal here, so the longer list wins: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  if (va->pre.size() == vb->pre.size()) return 0;
  return va->pre.size() < vb->pre.size() ? -1 : 1;
}

// A missing date or body becomes JSON null, so the keys are present in every record.
nlohmann::ordered_json AvailableUpdate::record() const {
  nlohmann::ordered_json record;
  record["available"] = true;
  record["currentVersion"] = current_version;
  record["version"] = version;
  record["date"] = date ? nlohmann::ordered_json(*date) : nullptr;
  record["body"] = body ? nlohmann::ordered_json(*body) : nullptr;
  record["rawJson"] = raw_json;
  return record;
}

std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(const UpdaterSettings& settings) {
  std::optional<Manifest> manifest;
  std::string last_error = kNoManifest;
  // Kept apart from `manifest` because a 204 is an answer without one: it ends the search and
  // means no update, while no answer at all is an error.
  bool answered = false;
  for (const std::string& endpoint : settings.endpoints) {
    const std::string url = endpoint_url(endpoint, settings);
    logger()->debug("checking for updates {}", url);
    auto answer = ask_endpoint(url, settings);
    if (!answer) {
      last_error = answer.error();
      continue;
    }
    manifest = std::move(*answer);
    answered = true;
    break;
  }
  if (!answered) return std::unexpected(last_error);
  if (!manifest) return std::optional<AvailableUpdate>();

  auto order = compare_versions(manifest->version, settings.current_version);
  // An equal or older version is no update, and neither is one that cannot be compared because the
  // current version does not parse.
  if (!order || *order <= 0) return std::optional<AvailableUpdate>();
  logger()->debug("Searching for updater target '{}' in release data", settings.target);
  const std::string fallback = settings.target + "-bin";
  auto entry = manifest->platforms.find(settings.target);
  // The exact target wins; "linux-x86_64-bin" is tried only when "linux-x86_64" is absent.
  if (entry == manifest->platforms.end()) entry = manifest->platforms.find(fallback);
  if (entry == manifest->platforms.end()) {
    return std::unexpected(
        fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object",
                    nlohmann::json{settings.target, fallback}.dump()));
  }
  AvailableUpdate update;
  update.current_version = settings.current_version;
  update.version = manifest->version;
  update.date = manifest->pub_date;
  update.body = manifest->notes;
  update.raw_json = manifest->raw;
  update.download_url = (*entry)["url"].get<std::string>();
  update.signature = (*entry)["signature"].get<std::string>();
  return std::optional<AvailableUpdate>(std::move(update));
}

// The key is parsed first, so a bad one fails before anything is downloaded. The signature is
// checked over the complete bytes in memory before a file is created, so refused data never
// reaches the disk here.
std::expected<void, std::string> install_update(const AvailableUpdate& update, const UpdaterSettings& settings) {
  auto key = TRY(parse_minisign_public_key(settings.public_key));
  if (!is_https(update.download_url)) {
    return std::unexpected(fmt::format("the update download {} does not use https", update.download_url));
  }
  logger()->info("Downloading update {} from {}", update.version, update.download_url);
  auto fetched = http::fetch_all(https_get(update.download_url, settings, "application/octet-stream"), kMaxUpdateBytes);
  if (!fetched) return std::unexpected(fetched.error().text());
  const auto& [response, bytes] = *fetched;
  if (response.status < 200 || response.status > 299) return std::unexpected(http::status_error(response).text());
  if (auto verified = verify_minisign(bytes, update.signature, key); !verified) {
    logger()->error("update {} refused: {}", update.version, verified.error());
    return std::unexpected(verified.error());
  }

  // The new file takes the old one's mode; nothing replaces it until it is whole.
  struct stat current{};
  // The mask keeps the permission bits and drops the file type that st_mode also holds. Without an
  // existing file the mode is 0755, so the result can be executed.
  const mode_t mode = ::stat(settings.executable.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
  auto cannot_write = [&](const Error& error) {
    return fmt::format("cannot replace {}: {}", settings.executable.string(), error.text());
  };
  auto file = AtomicFile::create(settings.executable, mode);
  if (!file) return std::unexpected(cannot_write(file.error()));
  if (auto written = file->append(std::string_view(bytes)); !written) return std::unexpected(cannot_write(written.error()));
  // The umask can narrow a mode given at creation but does not affect fchmod. This must come
  // before commit, which consumes `file`.
  if (::fchmod(file->fd(), mode) != 0) return std::unexpected(cannot_write(Error::io(errno)));
  if (auto placed = std::move(*file).commit(); !placed) return std::unexpected(cannot_write(placed.error()));
  logger()->info("Update {} installed to {}", update.version, settings.executable.string());
  return {};
}

}  // namespace tessary::platform
