#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/tessary_state.h"

namespace tessary {

// The lock a command waits for before it works on a path: the lock of the
// path or of the nearest ancestor that a writer holds, else the path's own.
std::shared_ptr<FileLock> get_file_lock(TessaryState& state, const std::filesystem::path& path);

// The deepest path that is an ancestor of (or equal to) every path; nothing
// for an empty list or paths without a common first component.
std::optional<std::filesystem::path> common_ancestor_path(const std::vector<std::filesystem::path>& paths);

// Holds a path for reading: waits for writers of the path and its ancestors.
class PathReadGuard {
 public:
  PathReadGuard(TessaryState& state, const std::filesystem::path& path);
  ~PathReadGuard();
  PathReadGuard(const PathReadGuard&) = delete;
  PathReadGuard& operator=(const PathReadGuard&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// Holds a path for writing: excludes every reader and writer of the path,
// of its ancestors and of the paths below it.
class PathWriteGuard {
 public:
  PathWriteGuard(TessaryState& state, const std::filesystem::path& path);
  ~PathWriteGuard();
  PathWriteGuard(const PathWriteGuard&) = delete;
  PathWriteGuard& operator=(const PathWriteGuard&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace tessary
