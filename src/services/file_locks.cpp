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

// The keys from the top down to the path itself, as text: the components
// joined by single separators. Relative paths all start at the empty key, so
// that a lock of the empty path covers them. A path longer than the system
// allows ends at its deepest ancestor that is not, which covers it; the chain
// stays bounded whatever a caller hands in.
std::vector<std::string> key_chain(const fs::path& path) {
  std::vector<std::string> chain;
  if (!path.has_root_path()) chain.emplace_back();
  std::string key;
  for (const fs::path& part : components(path)) {
    if (!key.empty() && key.back() != '/') key += '/';
    key += part.native();
    if (key.size() >= PATH_MAX) break;
    chain.push_back(key);
  }
  return chain;
}

// A new lock of the table that leaves the table with its last holder.
std::shared_ptr<FileLock> new_lock(LockTable& table, const std::string& key) {
  return std::shared_ptr<FileLock>(new FileLock(), [&table, key](FileLock* lock) {
    delete lock;
    auto entries = table.write();
    // Someone may have put a new lock under the key in the meantime: keep that one.
    if (auto it = entries->find(key); it != entries->end() && it->second.expired()) entries->erase(it);
  });
}

// The locks of every key, made where missing, so that everyone who asks for
// a path while it is held meets the same lock. No lock may be let go while
// the table's own lock is held: its last holder takes that lock to leave.
std::vector<std::shared_ptr<FileLock>> locks_for(LockTable& table, const std::vector<std::string>& keys) {
  std::vector<std::shared_ptr<FileLock>> locks;
  locks.reserve(keys.size());
  {
    auto entries = table.read();
    for (const std::string& key : keys) {
      auto it = entries->find(key);
      if (it == entries->end()) break;
      auto lock = it->second.lock();
      if (!lock) break;
      locks.push_back(std::move(lock));
    }
  }
  if (locks.size() == keys.size()) return locks;
  auto entries = table.write();
  for (size_t i = locks.size(); i < keys.size(); ++i) {
    auto& entry = (*entries)[keys[i]];
    auto lock = entry.lock();
    if (!lock) {
      lock = new_lock(table, keys[i]);
      entry = lock;
    }
    locks.push_back(std::move(lock));
  }
  return locks;
}

// Takes the chain from the top down, so that guards never wait in a cycle.
std::vector<std::shared_ptr<FileLock>> acquire(TessaryState& state, const fs::path& path, bool write) {
  std::vector<std::shared_ptr<FileLock>> locks = locks_for(state.lock_table, key_chain(path));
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

fs::path lock_key(const fs::path& path) { return key_chain(path).back(); }

std::shared_ptr<FileLock> get_file_lock(TessaryState& state, const fs::path& path) {
  const std::vector<std::string> chain = key_chain(path);
  std::vector<std::shared_ptr<FileLock>> looked_at;  // let go only after the table's lock
  {
    auto entries = state.lock_table.read();
    for (auto key = chain.rbegin(); key != chain.rend(); ++key) {
      auto it = entries->find(*key);
      if (it == entries->end()) continue;
      auto lock = it->second.lock();
      if (!lock) continue;
      if (!lock->try_lock_shared()) return lock;
      lock->unlock_shared();
      looked_at.push_back(std::move(lock));
    }
  }
  return locks_for(state.lock_table, {chain.back()}).front();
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
