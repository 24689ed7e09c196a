#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tessary::instance_packager {

// A name that is UTF-8, not empty and starts with ".".
bool is_hidden(std::string_view name);

// A depth-first walk that yields the root first and then every entry below
// it, a folder before its contents, each folder's entries in the order the
// file system lists them. Links are yielded but not entered (the root is
// entered when it leads to a folder); hidden entries are neither yielded nor
// entered; entries that cannot be read are skipped. A missing root yields
// nothing.
class CommonWalk {
 public:
  explicit CommonWalk(std::filesystem::path root);

  std::optional<std::filesystem::path> next();

 private:
  std::filesystem::path root_;
  bool root_pending_ = true;
  std::optional<std::filesystem::path> enter_next_;  // the folder just yielded, opened on the next call
  std::vector<std::filesystem::directory_iterator> open_;
};

}  // namespace tessary::instance_packager
