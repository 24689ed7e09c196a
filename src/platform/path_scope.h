#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/error.h"

namespace tessary::platform {

// A pattern over absolute paths, built from a folder rather than parsed, so
// that characters such as "*" in a folder's own name stay literal.
class PathPattern {
 public:
  enum class Below { Nothing, OneLevel, AnyDepth };

  // The path itself (Nothing), any entry directly in it ("/*"), or anything
  // any number of levels below it ("/**", which also covers the folder).
  PathPattern(const std::filesystem::path& folder, Below below);

  bool matches(const std::filesystem::path& path) const;

 private:
  std::vector<std::string> components_;
  Below below_;
};

// The path with every symbolic link resolved, also where its last components
// do not exist yet (those are kept as written). `path` must be absolute;
// "." and ".." are resolved on the way, after the links before them.
std::expected<std::filesystem::path, Error> resolve_links(const std::filesystem::path& path);

// The file scope of the fs service: allowed and denied patterns, denial
// winning. Paths are checked with their links resolved, so a link inside an
// allowed folder that points elsewhere is refused. Grows at run time by the
// paths the user picks; thread-safe.
class PathScope {
 public:
  void allow(const std::filesystem::path& folder, PathPattern::Below below);
  void deny(const std::filesystem::path& folder, PathPattern::Below below);

  // The resolved path when the scope admits it. A path holding a NUL is
  // refused before any pattern is looked at.
  std::expected<std::filesystem::path, Error> admit(const std::filesystem::path& path) const;

 private:
  void add(std::vector<PathPattern>& patterns, const std::filesystem::path& folder, PathPattern::Below below);

  mutable std::mutex mutex_;
  std::vector<PathPattern> allowed_;
  std::vector<PathPattern> denied_;
};

}  // namespace tessary::platform
