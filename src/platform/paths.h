#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tessary::platform {

// The application's per-user folders: the XDG base folders joined with the
// application identifier.
class PathService {
 public:
  explicit PathService(std::string identifier) : identifier_(std::move(identifier)) {}

  std::expected<std::filesystem::path, std::string> cache_dir() const;
  std::expected<std::filesystem::path, std::string> data_dir() const;
  std::expected<std::filesystem::path, std::string> local_data_dir() const { return data_dir(); }
  std::expected<std::filesystem::path, std::string> config_dir() const;
  std::expected<std::filesystem::path, std::string> log_dir() const;
  // WebKit's own data, with its cache below it: outside the application's
  // cache folder, which clear_file_cache removes whole.
  std::expected<std::filesystem::path, std::string> webview_data_dir() const;
  std::expected<std::filesystem::path, std::string> webview_cache_dir() const;
  // The hosts file in the configuration folder; the page may never write it.
  std::expected<std::filesystem::path, std::string> host_settings_file() const;

  const std::string& identifier() const { return identifier_; }

 private:
  std::expected<std::filesystem::path, std::string> base(const char* variable, const char* fallback) const;

  std::string identifier_;
};

}  // namespace tessary::platform
