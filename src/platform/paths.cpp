/*
 * Works out the application's folders from the XDG variables, with a fallback below the home
 * folder, and appends the application's identifier. The remaining paths add one name to such a
 * folder. The environment is read again at each base lookup, and nothing is created on disk here.
 */
#include "platform/paths.h"

#include <cstdlib>

#include "support/host_settings.h"

namespace tessary::platform {

namespace {

// Passes a failed lookup through unchanged, so calls can be nested and the first error reaches the
// caller.
std::expected<std::filesystem::path, std::string> below(std::expected<std::filesystem::path, std::string> folder,
                                                        const char* name) {
  if (!folder) return folder;
  return *folder / name;
}

}  // namespace

std::expected<std::filesystem::path, std::string> PathService::base(const char* variable,
                                                                    const char* fallback) const {
  // XDG asks for absolute values; a relative one is ignored.
  if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value) / identifier_;
  // Needed only when the variable is unset, empty or relative. With HOME as /home/u, the fallback
  // ".cache" and the identifier "app", the result is /home/u/.cache/app.
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::unexpected(std::string("no home folder for ") + variable);
  return std::filesystem::path(home) / fallback / identifier_;
}

std::expected<std::filesystem::path, std::string> PathService::cache_dir() const {
  return base("XDG_CACHE_HOME", ".cache");
}

std::expected<std::filesystem::path, std::string> PathService::data_dir() const {
  return base("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> PathService::config_dir() const {
  return base("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> PathService::log_dir() const { return below(data_dir(), "logs"); }

std::expected<std::filesystem::path, std::string> PathService::webview_data_dir() const {
  return below(local_data_dir(), "webview");
}

std::expected<std::filesystem::path, std::string> PathService::webview_cache_dir() const {
  // Lies inside the webview's data folder, so it does not follow XDG_CACHE_HOME as cache_dir does.
  return below(webview_data_dir(), "cache");
}

std::expected<std::filesystem::path, std::string> PathService::host_settings_file() const {
  return below(config_dir(), kHostSettingsFile);
}

}  // namespace tessary::platform
