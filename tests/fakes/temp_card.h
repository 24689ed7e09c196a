#pragma once

// A fixture card at "card" in a temporary folder, removed with everything in
// it at the end; the folder around the card holds what must stay outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fakes/temp_folder.h"
#include "support/zip_writer.h"

namespace tessary::testing {

class TempCard {
 public:
  explicit TempCard(const std::string& prefix = "tessary-card")
      : folder_(prefix), base_(folder_.path()), root_(base_ / "card") {
    std::filesystem::create_directories(root_);
  }
  TempCard(const TempCard&) = delete;
  TempCard& operator=(const TempCard&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& base() const { return base_; }

  // Paths relative to the card root.
  void write(const std::string& relative, const std::string& content = "") const {
    write_file(root_ / relative, content);
  }
  void folder(const std::string& relative) const { std::filesystem::create_directories(root_ / relative); }
  std::string read(const std::string& relative) const { return read_file(root_ / relative); }
  bool present(const std::string& relative) const { return path_present(root_ / relative); }

  // A zip of these entries in this order; a name ending in "/" is a folder.
  void zip(const std::string& relative, const std::vector<std::pair<std::string, std::string>>& entries) const {
    auto writer = zip::ZipWriter::create(root_ / relative);
    ASSERT_TRUE(writer.has_value()) << writer.error().text();
    for (const auto& [name, content] : entries) {
      auto added = name.ends_with('/') ? writer->add_directory(name, {}) : writer->add_bytes(name, content, {});
      ASSERT_TRUE(added.has_value()) << added.error().text();
    }
    ASSERT_TRUE(writer->finish().has_value());
  }

  // Every path under the root, relative, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      paths.push_back(std::filesystem::relative(entry.path(), root_).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Every file below a folder of the temporary tree, relative to it, sorted.
  std::vector<std::string> files_below(const std::filesystem::path& folder) const {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file()) files.push_back(std::filesystem::relative(it->path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  TempFolder folder_;
  std::filesystem::path base_;
  std::filesystem::path root_;
};

}  // namespace tessary::testing
