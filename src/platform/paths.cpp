#include "platform/paths.h"

#include <cstdlib>

#include "support/host_settings.h"

namespace tessary::platform {

std::expected<std::filesystem::path, std::string> PathService::base(const char* variable,
                                                                    const char* fallback) const {
  // XDG asks for absolute values; a relative one is ignored.
  if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value) / identifier_;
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

std::expected<std::filesystem::path, std::string> PathService::log_dir() const {
  auto data = data_dir();
  if (!data) return data;
  return *data / "logs";
}

std::expected<std::filesystem::path, std::string> PathService::webview_data_dir() const {
  auto data = local_data_dir();
  if (!data) return data;
  return *data / "webview";
}

std::expected<std::filesystem::path, std::string> PathService::webview_cache_dir() const {
  auto data = webview_data_dir();
  if (!data) return data;
  return *data / "cache";
}

std::expected<std::filesystem::path, std::string> PathService::host_settings_file() const {
  auto config = config_dir();
  if (!config) return config;
  return tessary::host_settings_file(*config);
}

}  // namespace tessary::platform
