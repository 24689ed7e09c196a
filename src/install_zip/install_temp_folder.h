#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace tessary::install_zip {

// A new folder "<prefix>.<12 letters and digits>" inside `parent`, made only
// for us (mode 0700), removed with everything in it when the object goes,
// also after a failure.
class InstallTempFolder {
 public:
  static std::expected<InstallTempFolder, Error> create(const std::filesystem::path& parent, std::string_view prefix);

  InstallTempFolder(InstallTempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  InstallTempFolder& operator=(InstallTempFolder&&) = delete;
  InstallTempFolder(const InstallTempFolder&) = delete;
  InstallTempFolder& operator=(const InstallTempFolder&) = delete;
  ~InstallTempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit InstallTempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace tessary::install_zip
