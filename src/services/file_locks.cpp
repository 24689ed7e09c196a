#include "services/file_locks.h"

#include <algorithm>
#include <climits>

namespace tessary {

namespace fs = std::filesystem;

namespace {

// The path's components without "." and the empty name of a trailing separator.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

fs::path join(const std::vector<fs::path>& parts, size_t count) {
  fs::path joined;
  for (size_t i = 0; i < count; ++i) joined /= parts[i];
  return joined;
}

// The components of the keys from the top down to the path itself. Relative
// paths all start at the empty key, so that a lock of the empty path covers
// them. A path longer than the system allows ends at its deepest ancestor that
// is not, which covers it; the chain stays bounded whatever a caller hands in.
std::vector<std::string> key_parts(const fs::path& path) {
  std::vector<std::string> parts;
  if (!path.has_root_path()) parts.emplace_back();
  size_t length = 0;  // of the key the parts so far make, joined by single separators
  for (const fs::path& part : components(path)) {
    if (length > 0 && parts.back().back() != '/') ++length;
    length += part.native().size();
    if (length >= PATH_MAX) break;
    parts.push_back(part.native());
  }
  return parts;
}

// Takes the chain from the top down, so that guards never wait in a cycle.
std::vector<std::shared_ptr<FileLock>> acquire(TessaryState& state, const fs::path& path, bool write) {
  std::vector<std::shared_ptr<FileLock>> locks = state.lock_table.locks_of(key_parts(path));
  for (size_t i = 0; i < locks.size(); ++i) {
    if (write && i + 1 == locks.size()) {
      locks[i]->lock();
    } else {
      locks[i]->lock_shared();
    }
  }
  return locks;
}

void release(std::vector<std::shared_ptr<FileLock>>& locks, bool write) {
  for (size_t i = locks.size(); i-- > 0;) {
    if (write && i + 1 == locks.size()) {
      locks[i]->unlock();
    } else {
      locks[i]->unlock_shared();
    }
  }
}

}  // namespace

fs::path lock_key(const fs::path& path) {
  std::string key;
  for (const std::string& part : key_parts(path)) {
    if (!key.empty() && key.back() != '/') key += '/';
    key += part;
  }
  return key;
}

std::shared_ptr<FileLock> get_file_lock(TessaryState& state, const fs::path& path) {
  const std::vector<std::string> parts = key_parts(path);
  const std::vector<std::shared_ptr<FileLock>> existing = state.lock_table.existing_locks_of(parts);
  for (auto lock = existing.rbegin(); lock != existing.rend(); ++lock) {
    if (!(*lock)->try_lock_shared()) return *lock;
    (*lock)->unlock_shared();
  }
  return state.lock_table.locks_of(parts).back();
}

std::shared_ptr<FileLock> find_file_lock(TessaryState& state, const fs::path& path) {
  const std::vector<std::string> parts = key_parts(path);
  std::vector<std::shared_ptr<FileLock>> existing = state.lock_table.existing_locks_of(parts);
  return existing.size() == parts.size() ? existing.back() : nullptr;
}

std::optional<fs::path> common_ancestor_path(const std::vector<fs::path>& paths) {
  if (paths.empty()) return std::nullopt;
  std::vector<fs::path> common = components(paths.front());
  for (size_t i = 1; i < paths.size(); ++i) {
    const std::vector<fs::path> parts = components(paths[i]);
    const auto [mismatch, ignored] = std::mismatch(common.begin(), common.end(), parts.begin(), parts.end());
    common.erase(mismatch, common.end());
    if (common.empty()) return std::nullopt;
  }
  return join(common, common.size());
}

struct PathReadGuard::Held {
  std::vector<std::shared_ptr<FileLock>> locks;
};

PathReadGuard::PathReadGuard(TessaryState& state, const fs::path& path)
    : held_(std::make_unique<Held>(Held{acquire(state, path, false)})) {}

PathReadGuard::PathReadGuard(PathReadGuard&&) noexcept = default;

PathReadGuard::~PathReadGuard() {
  if (held_) release(held_->locks, false);
}

struct PathWriteGuard::Held {
  std::vector<std::shared_ptr<FileLock>> locks;
};

PathWriteGuard::PathWriteGuard(TessaryState& state, const fs::path& path)
    : held_(std::make_unique<Held>(Held{acquire(state, path, true)})) {}

PathWriteGuard::PathWriteGuard(PathWriteGuard&&) noexcept = default;

PathWriteGuard::~PathWriteGuard() {
  if (held_) release(held_->locks, true);
}

}  // namespace tessary
