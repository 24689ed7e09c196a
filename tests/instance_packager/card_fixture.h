/*
 * Builds a throwaway directory tree for a test and reads it back. Most paths are relative to the
 * card folder, while files_below() takes a full path, so it can also list output placed beside the
 * card under base. Destruction removes base with everything in it.
 */
#pragma once

// A fixture card in a temporary folder, removed afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessary::instance_packager::testing {

namespace fs = std::filesystem;

class TempCard {
 public:
  TempCard() {
    std::string pattern = (fs::temp_directory_path() / "instance_packager_test.XXXXXX").string();
    // mkdtemp replaces the X's in place, so base may only be taken from the string afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base = pattern;
    root = base / "card";
    fs::create_directories(root);
  }
  ~TempCard() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
  // A copy would delete the same folder when it is destroyed.
  TempCard(const TempCard&) = delete;
  TempCard& operator=(const TempCard&) = delete;

  // Relative to the card root.
  void write(const std::string& relative, const std::string& content = "") const {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void folder(const std::string& relative) const { fs::create_directories(root / relative); }
  // A file that cannot be opened reads as an empty string, like an empty file.
  std::string read(const std::string& relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  bool present(const std::string& relative) const {
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as present.
    return fs::exists(fs::symlink_status(root / relative, error));
  }
  // Every file below a folder of the temporary tree, relative to it, sorted.
  std::vector<std::string> files_below(const fs::path& folder) const {
    std::vector<std::string> files;
    std::error_code error;
    // A missing folder gives an empty list, and an error on the way ends the walk with the files
    // found so far.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path base;
  fs::path root;
};

}  // namespace tessary::instance_packager::testing
