#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "services/tessary_state.h"

namespace tessary {

// The key a path's lock is filed under: equal for paths that are equal
// component by component (repeated or trailing separators and "." do not
// count; letter case does).
std::filesystem::path lock_key(const std::filesystem::path& path);

// The lock of the path or of the nearest ancestor that a writer holds, else
// the path's own (the same lock for everyone while anyone holds it). The
// caller takes it.
std::shared_ptr<FileLock> get_file_lock(TessaryState& state, const std::filesystem::path& path);

// The path's own lock while someone holds it or a lock below it, else
// nothing; the table is left as it is.
std::shared_ptr<FileLock> find_file_lock(TessaryState& state, const std::filesystem::path& path);

// The deepest path that is an ancestor of (or equal to) every path; nothing
// for an empty list or paths without a common first component.
std::optional<std::filesystem::path> common_ancestor_path(const std::vector<std::filesystem::path>& paths);

// The guards take a read lock on every ancestor of the path, from the top
// down, and the path's own lock for reading or writing. So a writer excludes
// readers and writers of its path, its ancestors' writers and everything below
// it, while writers of sibling paths go on together. A waiting writer holds
// off readers that arrive after it. Hold one guard per thread at a time.
// A path longer than the system allows is held through its deepest ancestor
// that is not; callers refuse such paths before they get here.

// Holds a path for reading: waits for writers of the path and its ancestors.
class PathReadGuard {
 public:
  PathReadGuard(TessaryState& state, const std::filesystem::path& path);
  ~PathReadGuard();
  PathReadGuard(PathReadGuard&&) noexcept;
  PathReadGuard& operator=(PathReadGuard&&) = delete;
  PathReadGuard(const PathReadGuard&) = delete;
  PathReadGuard& operator=(const PathReadGuard&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// Holds a path for writing: excludes every reader and writer of the path,
// the writers of its ancestors and every reader and writer below it.
class PathWriteGuard {
 public:
  PathWriteGuard(TessaryState& state, const std::filesystem::path& path);
  ~PathWriteGuard();
  PathWriteGuard(PathWriteGuard&&) noexcept;
  PathWriteGuard& operator=(PathWriteGuard&&) = delete;
  PathWriteGuard(const PathWriteGuard&) = delete;
  PathWriteGuard& operator=(const PathWriteGuard&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace tessary
