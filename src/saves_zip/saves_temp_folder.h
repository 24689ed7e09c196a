#pragma once

#include <expected>
#include <filesystem>

#include "support/error.h"

namespace tessary {

// A new folder "zip_saves_tmp.<12 letters and digits>" in the system's
// temporary folder that a backup is extracted into; removed with everything
// in it when the object goes, also after a failure.
class SavesTempFolder {
 public:
  static std::expected<SavesTempFolder, Error> create();

  SavesTempFolder(SavesTempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  SavesTempFolder& operator=(SavesTempFolder&&) = delete;
  SavesTempFolder(const SavesTempFolder&) = delete;
  SavesTempFolder& operator=(const SavesTempFolder&) = delete;
  ~SavesTempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit SavesTempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace tessary
